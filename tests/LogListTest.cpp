/*
 * Checks the log list widget through its model, its header and the pixels it paints. The Shown
 * fixture prepares, sizes and shows a list, then waits until it is exposed, so Cell can grab the
 * painted rectangle of any model index. CountNear counts the pixels near a colour, which tells how
 * a row's text was tinted. The tests cover process-wide row numbering, the fixed column layout,
 * level colours and alternating stripes, and following the newest row. They also cover widening
 * the description column, holding rows for one insertion, and text contrast under light and dark
 * palettes.
 */
#include "GuiChecks.h"
#include "LogList.h"
#include "QtPrinters.h"

#include <QHeaderView>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Construction fails the test if the window is never exposed, because every grab in Cell reads
// pixels that only a painted viewport has.
struct Shown {
    CLogList List;
    Shown()
    {
        List.Prepare();
        List.resize(700, 300);
        List.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&List));
    }
    QImage Cell(int row, int column)
    {
        // visualRect is in viewport coordinates, so grabbing the viewport rather than the whole
        // widget returns just that cell, without the header above it.
        const QRect rect = List.visualRect(List.Model().index(row, column));
        return List.viewport()->grab(rect).toImage();
    }
};

// Pixels of a cell's text drawn in a colour close to the wanted one.
int CountNear(const QImage& image, QColor wanted)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel must be within 39 of the wanted value, so only glyph cores count and
            // not edge pixels blended toward the background. For example, (230, 20, 20) counts as
            // red (255, 0, 0), but (200, 0, 0) does not, since 55 is not below 40.
            if (std::abs(c.red() - wanted.red()) < 40 && std::abs(c.green() - wanted.green()) < 40
                && std::abs(c.blue() - wanted.blue()) < 40)
                ++count;
        }
    return count;
}

TEST(LogList, NumbersRowsForTheWholeProcess)
{
    CLogList list;
    list.Prepare();
    // LogLineNumber is a global counter shared by every list. From 0 the next row shows "001",
    // padded to three digits with a trailing space; from 999 it grows to "1000 " rather than
    // wrapping.
    LogLineNumber = 0;
    list.AddLogLine("first", LogInfo);
    EXPECT_EQ(list.Model().Text(0, LogListModel::Number), "001 ");
    LogLineNumber = 999;
    list.AddLogLine("thousandth", LogInfo);
    EXPECT_EQ(list.Model().Text(1, LogListModel::Number), "1000 ");

    list.Clear();
    EXPECT_EQ(list.Model().rowCount(), 0);
    list.AddLogLine("after clear", LogInfo);
    EXPECT_EQ(list.Model().Text(0, LogListModel::Number), "1001 ") << "Clear keeps the numbering";

    // A new list continues from the shared counter: 1001 was the last number, so its first row is
    // 1002.
    CLogList second; // a later batch's window
    second.Prepare();
    second.AddLogLine("next batch", LogInfo);
    EXPECT_EQ(second.Model().Text(0, LogListModel::Number), "1002 ");

    // The Time column holds only hh:mm:ss, and the Hidden column carries no text.
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(list.Model().Text(0, LogListModel::Time)).hasMatch());
    EXPECT_EQ(list.Model().Text(0, LogListModel::Description), "after clear");
    EXPECT_EQ(list.Model().Text(0, LogListModel::Hidden), "");
}

TEST(LogList, ColumnsAsTheLogShowsThem)
{
    CLogList list;
    list.Prepare();
    const QHeaderView* header = list.header();
    // Column 0 has no heading and zero width, so it takes no room in the view.
    const char* const headings[] = {"", "#", "Time", "Description"};
    const int widths[] = {0, 55, 63, 500};
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(list.model()->headerData(column, Qt::Horizontal).toString(), headings[column]);
        EXPECT_EQ(header->sectionSize(column), widths[column]) << column;
    }
    EXPECT_FALSE(header->sectionsClickable()) << "the header does not sort";
}

TEST(LogList, LevelsColourTheTextAndRowsAlternateTheirBackground)
{
    Shown shown;
    shown.List.AddLogLine("Converting status: ERROR.", LogError);
    // Level 7 has no named constant; it checks that an unknown level falls back to the default
    // text colour.
    shown.List.AddLogLine("An unusual level", static_cast<LogLevel>(7));
    shown.List.AddLogLine("Converting status: OK.", LogInfo);
    shown.List.AddLogLine("A level-one line", LogWarning);
    // Painting is queued, so events are processed before any cell is grabbed.
    QApplication::processEvents();

    const QColor red(255, 0, 0), blue(0, 0, 255), darkRed(153, 0, 0), black(0, 0, 0);
    // Error text is tinted in every visible column. Finding no black pixels means no column kept
    // the default colour.
    for (int column = LogListModel::Number; column <= LogListModel::Description; ++column) {
        EXPECT_GT(CountNear(shown.Cell(0, column), red), 5) << "level 2, column " << column;
        EXPECT_EQ(CountNear(shown.Cell(0, column), black), 0) << column;
    }
    EXPECT_GT(CountNear(shown.Cell(1, LogListModel::Description), black), 5) << "level 7 keeps the default colour";
    EXPECT_EQ(CountNear(shown.Cell(1, LogListModel::Description), red), 0);
    EXPECT_GT(CountNear(shown.Cell(2, LogListModel::Description), blue), 5);
    EXPECT_GT(CountNear(shown.Cell(3, LogListModel::Description), darkRed), 5);

    // The corner of a cell is background only.
    EXPECT_EQ(shown.Cell(0, LogListModel::Description).pixelColor(2, 2), QColor(Qt::white));
    // The stripes alternate: rows 0 and 2 have a white background and row 1 has the stripe colour.
    // Corner pixels are checked because text never reaches them; the narrow Number cell is sampled
    // at (1, 1).
    EXPECT_EQ(shown.Cell(1, LogListModel::Description).pixelColor(2, 2), QColor(243, 245, 252));
    EXPECT_EQ(shown.Cell(2, LogListModel::Description).pixelColor(2, 2), QColor(Qt::white));
    EXPECT_EQ(shown.Cell(1, LogListModel::Number).pixelColor(1, 1), QColor(243, 245, 252));
}

TEST(LogList, FollowsTheNewestRowAndSizesToTheWidestText)
{
    Shown shown;
    // Row 50 ends up scrolled out of sight once 200 rows are added, so the width check below
    // proves that AutoSizeDescription measures rows that are not visible.
    const QString wide = QString(180, QChar('W'));
    for (int i = 0; i < 200; ++i)
        shown.List.AddLogLine(i == 50 ? wide : QString("line %1").arg(i), LogInfo);
    QApplication::processEvents();
    const QRect last = shown.List.visualRect(shown.List.Model().index(199, LogListModel::Number));
    EXPECT_TRUE(shown.List.viewport()->rect().contains(last)) << "the newest row is fully visible";

    // The Description column is at least as wide as the widest text, and a later, shorter row
    // leaves it unchanged: the size only grows.
    shown.List.AutoSizeDescription();
    const int width = shown.List.header()->sectionSize(LogListModel::Description);
    EXPECT_GE(width, shown.List.fontMetrics().horizontalAdvance(wide));
    shown.List.AddLogLine("short", LogInfo);
    shown.List.AutoSizeDescription();
    EXPECT_EQ(shown.List.header()->sectionSize(LogListModel::Description), width)
        << "a shorter line does not narrow the column";
}

// A running batch adds rows faster than the view can lay itself out for each: held rows
// reach the view in one insertion, and the list then follows the newest as before.
TEST(LogList, HeldRowsReachTheViewTogether)
{
    Shown shown;
    shown.List.AddLogLine("before", LogInfo);
    // The view's model is watched here. During a hold its row count stays where it was, so it
    // shows exactly what the view knows.
    const QAbstractItemModel& seen = *shown.List.model(); // what the view knows of
    int insertions = 0;
    // The counter shows whether the 300 held rows arrive as one rowsInserted signal or as many.
    QObject::connect(&seen, &QAbstractItemModel::rowsInserted, [&] { ++insertions; });
    shown.List.HoldRows(true);
    for (int i = 0; i < 300; ++i)
        shown.List.AddLogLine(QString("line %1").arg(i), LogWarning);
    QApplication::processEvents();
    EXPECT_EQ(seen.rowCount(), 1);
    EXPECT_EQ(insertions, 0);

    shown.List.Flush();
    EXPECT_EQ(insertions, 1);
    ASSERT_EQ(seen.rowCount(), 301);
    EXPECT_EQ(shown.List.Model().Text(300, LogListModel::Description), "line 299");
    EXPECT_EQ(shown.List.Model().Level(300), LogWarning);
    const QRect last = shown.List.visualRect(seen.index(300, LogListModel::Number));
    EXPECT_TRUE(shown.List.viewport()->rect().contains(last)) << "the newest row is fully visible";

    shown.List.AddLogLine("held again", LogInfo);
    shown.List.HoldRows(false);
    EXPECT_EQ(seen.rowCount(), 302) << "ending the hold shows what it held";
    shown.List.AddLogLine("after", LogInfo);
    EXPECT_EQ(seen.rowCount(), 303) << "and rows are shown as they come again";
    // The three insertions are the Flush, the release of the hold carrying its one held row, and
    // the unheld "after" row.
    EXPECT_EQ(insertions, 3);
}

// Every level's text stands out from its stripe, under a light palette (the described
// colours) and under a dark one (the same tints of the palette's own base).
class LevelContrast : public ::testing::TestWithParam<bool> {};

// Four levels are added twice each, giving 8 rows, so each level lands once on each stripe.
TEST_P(LevelContrast, EveryLevelStandsOutFromItsStripe)
{
    Shown shown;
    if (GetParam())
        shown.List.setPalette(DarkPalette());
    for (int round = 0; round < 2; ++round) // each level on both stripes
        for (LogLevel level : {LogInfo, LogWarning, LogError, static_cast<LogLevel>(7)})
            shown.List.AddLogLine(QStringLiteral("Destination: /home/anna/Music/out/take%1.mp3").arg(level), level);
    QCoreApplication::processEvents();
    const QColor base = shown.List.palette().color(QPalette::Base);
    for (int row = 0; row < shown.List.Model().rowCount(); ++row) {
        for (int column : {LogListModel::Number, LogListModel::Time, LogListModel::Description}) {
            const QImage cell = shown.Cell(row, column);
            // Trimming 2 pixels from each side and 1 from the top and bottom keeps cell borders
            // out of the sample.
            const QImage piece = cell.copy(cell.rect().adjusted(2, 1, -2, -1));
            EXPECT_GE(TextContrast(piece), 3.0) << "row " << row << " column " << column;
            // The most common colour of the piece is its background. It must stay close to the
            // palette's Base, so stripes are tints of Base and not replacements for it.
            EXPECT_LT(Contrast(MostCommonColour(piece), base), 1.6) << "row " << row;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LogList, LevelContrast, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DarkPalette" : "LightPalette"; });

} // namespace
