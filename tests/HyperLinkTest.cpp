/*
 * Tests CHyperLink, a link label placed in a plain window with the pointer parked outside it, for
 * its fit-to-text geometry, the binding of caption and target, its colours when plain, hovered and
 * visited, and what happens when opening it succeeds or fails. The ScriptedTools member records
 * what the link opens, its beeps and its message boxes, so tests read tools.Opened, Beeps and
 * Messages, and setting OpenSucceeds to false makes the next open fail. Tests call Show before
 * anything that needs a painted window, and MoveInto before any hover check.
 */
#include "DialogUnits.h"
#include "HyperLink.h"
#include "QtPrinters.h"
#include "ScriptedTools.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A link in a plain window, shown, with the pointer parked outside it.
class HyperLink : public ::testing::Test {
protected:
    // Declared before the window, so it is destroyed after the window and the link inside it.
    ScriptedTools tools;
    QWidget window;
    // Its Qt parent is the window, which deletes it, so no delete is needed.
    CHyperLink* link = new CHyperLink(QStringLiteral("Orlenza homepage"), &window);

    HyperLink()
    {
        window.resize(400, 120);
        link->setGeometry(40, 30, 300, 40);
        // (5, 5) in window coordinates lies above and left of the link's origin at (40, 30), so no
        // test starts out hovering.
        QCursor::setPos(window.mapToGlobal(QPoint(5, 5)));
    }

    void Show()
    {
        window.show();
        // An ASSERT in a helper only returns from the helper, so a failure here is reported but
        // the calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void MoveInto()
    {
        const QPoint inside = link->rect().center();
        // The real cursor moves as well as the synthetic event because the link's periodic hover
        // check reads the cursor position, as the leaving test shows; without it the next tick
        // would end the hover.
        QCursor::setPos(link->mapToGlobal(inside));
        QTest::mouseMove(link, inside);
        ASSERT_TRUE(link->IsHovering);
    }

    // The colour of the text: the pixel that differs most from the background.
    QColor Ink() const
    {
        // The grab is the link alone, so the background is its own Window palette colour.
        const QImage image = link->grab().toImage();
        const QColor ground = link->palette().color(QPalette::Window);
        QColor ink = ground;
        int farthest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Distance is the sum of the channel differences: a white ground against a pure
                // blue pixel gives 255 + 255 + 0 = 510.
                const int distance = std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green())
                                   + std::abs(c.blue() - ground.blue());
                // Strictly greater, so the first pixel in row order wins a tie, and a grab with no
                // pixel unlike the ground returns the ground.
                if (distance > farthest) {
                    farthest = distance;
                    ink = c;
                }
            }
        return ink;
    }

    static void ExpectNear(const QColor& actual, const QColor& expected)
    {
        // A tolerance of 24 per channel lets antialiased edge pixels pass; the colour's hex name
        // is printed on failure.
        EXPECT_NEAR(actual.red(), expected.red(), 24) << actual.name().toStdString();
        EXPECT_NEAR(actual.green(), expected.green(), 24) << actual.name().toStdString();
        EXPECT_NEAR(actual.blue(), expected.blue(), 24) << actual.name().toStdString();
    }
};

// Right alignment keeps the right edge at 340 (40 + 300) and top alignment keeps the top at 30.
// Centring divides the spare room by two in integers and gives any odd pixel to the size: a text
// 121 wide leaves 179, an offset of 89 and a width of 122.
TEST_F(HyperLink, FitsItsTextKeepingTheEdgesItsAlignmentNames)
{
    QFont underlined = link->font();
    underlined.setUnderline(true);
    const QFontMetrics metrics(underlined);
    const int width = TextWidth(underlined, link->text()); // rounded up: the whole text fits
    const int height = metrics.height();
    const QRect start(40, 30, 300, 40);

    struct Case {
        Qt::Alignment Alignment;
        QRect Expected;
    };
    const Case cases[] = {
        {Qt::AlignLeft | Qt::AlignTop, QRect(40, 30, width, height)},
        {Qt::AlignRight | Qt::AlignTop, QRect(340 - width, 30, width, height)},
        {Qt::AlignHCenter | Qt::AlignTop,
         QRect(40 + (300 - width) / 2, 30, 300 - 2 * ((300 - width) / 2), height)},
        {Qt::AlignLeft | Qt::AlignVCenter,
         QRect(40, 30 + (40 - height) / 2, width, 40 - 2 * ((40 - height) / 2))},
    };
    for (const Case& c : cases) {
        // Each case starts from the same 300 by 40 box so that one fit cannot feed the next.
        link->setGeometry(start);
        link->setAlignment(c.Alignment);
        link->FitToText();
        EXPECT_EQ(link->geometry(), c.Expected) << c.Alignment;
    }

    link->setGeometry(start);
    // With fitting turned off, FitToText must leave the box exactly as it was.
    link->FitEnabled = false;
    link->FitToText();
    EXPECT_EQ(link->geometry(), start);
}

TEST_F(HyperLink, BindingSharesCaptionAndTargetAndShowsTheTargetAsTip)
{
    // An empty caption makes the link show its target as its text, and a link given no target uses
    // its caption as the target.
    auto* untitled = new CHyperLink(QString(), &window);
    untitled->SetLinkTarget(QStringLiteral("https://example.org/orlenza"));
    Show();
    EXPECT_EQ(untitled->text(), "https://example.org/orlenza");
    EXPECT_EQ(link->LinkTarget(), "Orlenza homepage");
    EXPECT_EQ(link->toolTip(), "Orlenza homepage");
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);

    // Once bound, a new target refits the control and becomes the tip.
    link->SetLinkTarget(QStringLiteral("file:///usr/share/doc/orlenza/README.md"));
    EXPECT_EQ(link->toolTip(), "file:///usr/share/doc/orlenza/README.md");
    // Narrower than the starting 300 proves the refit happened.
    EXPECT_LT(link->width(), 300);
}

TEST_F(HyperLink, NormalHoverAndVisitedColours)
{
    Show();
    // The plain image is kept to show that hovering changes more than the ink colour.
    const QImage plain = link->grab().toImage();
    ExpectNear(Ink(), link->NormalColor);

    MoveInto();
    ExpectNear(Ink(), link->HoverColor);
    EXPECT_NE(link->grab().toImage(), plain) << "underlined while hovered";

    // A left click opens the target once, parsed with QUrl::fromUserInput, then marks the link
    // visited with no beep and no message.
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    ASSERT_EQ(tools.Opened.size(), 1u);
    EXPECT_EQ(tools.Opened[0], QUrl::fromUserInput("Orlenza homepage"));
    EXPECT_TRUE(link->IsVisited);
    ExpectNear(Ink(), link->VisitedColor);
    EXPECT_EQ(tools.Beeps, 0);
    EXPECT_TRUE(tools.Messages.empty());
}

TEST_F(HyperLink, LeavingRestoresThePlainLinkWithinATick)
{
    Show();
    const QImage plain = link->grab().toImage();
    MoveInto();

    // Only the real cursor moves and no leave event is sent, so the hover can only end through the
    // periodic check. The limit allows two ticks and 50 ms of slack: with 100 ms ticks the hover
    // must end within 250 ms.
    QCursor::setPos(window.mapToGlobal(QPoint(5, 5)));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !link->IsHovering; }, 1000));
    EXPECT_LE(clock.elapsed(), 2 * CHyperLink::HoverCheckMilliseconds + 50);
    EXPECT_EQ(link->grab().toImage(), plain);

    // A pointer still over the link keeps it lit across ticks.
    MoveInto();
    // Three ticks give the periodic check several chances to drop the hover by mistake.
    QTest::qWait(3 * CHyperLink::HoverCheckMilliseconds);
    EXPECT_TRUE(link->IsHovering);
}

TEST_F(HyperLink, AFailedOpenBeepsAndSaysWhy)
{
    Show();
    // The reported text matches the one for code 31 in the next test, so a failed open is reported
    // with that code.
    tools.OpenSucceeds = false;
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    EXPECT_FALSE(link->IsVisited);
    EXPECT_EQ(tools.Beeps, 1);
    ASSERT_EQ(tools.Messages.size(), 1u);
    EXPECT_EQ(tools.Messages[0].Text,
              "Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename extension.");
    EXPECT_EQ(tools.Messages[0].Icon, MessageIcon::Warning);
    EXPECT_EQ(tools.Messages[0].Buttons, MessageButtons::Ok);
    ExpectNear(Ink(), link->NormalColor);
}

// Each ShowOpenError call appends one message, so back() is the latest. Codes without a text of
// their own, here 1 and -7, fall back to an unknown-error text with the code inside.
TEST_F(HyperLink, OpenErrorTextForEveryCode)
{
    const std::pair<int, const char*> texts[] = {
        {0, "The operating system is out\nof memory or resources."},
        {2, "The specified file was not found."},
        {3, "The specified path was not found."},
        {5, "The operating system denied\naccess to the specified file."},
        {8, "There was not enough memory to complete the operation."},
        {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
        {26, "A sharing violation occurred. "},
        {27, "The filename association is\nincomplete or invalid."},
        {28, "The DDE transaction could not\nbe completed because the request timed out."},
        {29, "The DDE transaction failed."},
        {30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
        {31, "There is no application associated\nwith the given filename extension."},
        {32, "The specified dynamic-link library was not found."},
        {1, "Unknown Error (1) occurred."},
        {-7, "Unknown Error (-7) occurred."},
    };
    for (const auto& [code, text] : texts) {
        link->ShowOpenError(code);
        EXPECT_EQ(tools.Messages.back().Text, QStringLiteral("Unable to open hyperlink:\n\n") + text) << code;
    }
}

} // namespace
