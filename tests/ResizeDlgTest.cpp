/*
 * These tests check how CResizeDlg moves registered controls when its window is resized.
 * AnchorDialog places four labels, numbered 1 to 4. Each test registers a control with AddAnchor,
 * giving one mode per edge plus optional factors. It then resizes the window through MoveTo, which
 * waits until the new geometry has actually been applied, and compares the control's rectangle in
 * client coordinates before and after. The last tests cover the size grip when the window is
 * minimised, maximised or hidden, and the maximum size that SetAllowWidthChange and
 * SetAllowHeightChange pin.
 */
#include "ResizeDlg.h"
#include "SizeGripExt.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A small dialog with one control per anchoring case.
class AnchorDialog : public CResizeDlg {
public:
    AnchorDialog() : CResizeDlg(200, 100)
    {
        for (int id = 1; id <= 4; ++id)
            Place(new QLabel(this), id, 10 * id, 10 * id, 20, 10);
    }
};

// Sets the window's client rectangle and waits until Qt has delivered the change.
void MoveTo(QWidget& window, const QRect& rect)
{
    // The window manager may apply the geometry late, so the code polls for up to 100 waits of 5
    // ms. It then processes events so the resize has reached the anchors before the assertion
    // runs.
    window.setGeometry(rect);
    for (int i = 0; i < 100 && window.geometry() != rect; ++i)
        QTest::qWait(5);
    QApplication::processEvents();
    ASSERT_EQ(window.geometry(), rect);
}

struct Drag {
    const char* Name;
    // The fields are in adjusted() order: left, top, right and bottom deltas for the window. The
    // expectations follow the order left, top, right, bottom.
    std::uint32_t Left, Right, Top, Bottom; // the control's modes
    int DLeft, DTop, DRight, DBottom;       // how the window's sides move
    int ExpectLeft, ExpectTop, ExpectRight, ExpectBottom; // how the control's sides move
};

class AnchorDrag : public ::testing::TestWithParam<Drag> {};

TEST_P(AnchorDrag, MovesTheControlByTheModeOfTheDraggedEdge)
{
    const Drag& d = GetParam();
    AnchorDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QWidget* control = dialog.Control(1);
    // The anchor is registered after the window is shown, so the shown rectangle is its starting
    // point.
    dialog.AddAnchor(1, d.Left, d.Right, d.Top, d.Bottom);
    const QRect before = control->geometry();
    const QRect window = dialog.geometry();

    MoveTo(dialog, window.adjusted(d.DLeft, d.DTop, d.DRight, d.DBottom));
    const QRect after = control->geometry();
    EXPECT_EQ(after.left() - before.left(), d.ExpectLeft) << d.Name;
    EXPECT_EQ(after.top() - before.top(), d.ExpectTop) << d.Name;
    EXPECT_EQ(after.right() - before.right(), d.ExpectRight) << d.Name;
    EXPECT_EQ(after.bottom() - before.bottom(), d.ExpectBottom) << d.Name;

    // Dragging the same edge back returns every incremental mode to where it started.
    MoveTo(dialog, window);
    // Going back to the original window rectangle must restore the control exactly.
    EXPECT_EQ(control->geometry(), before) << d.Name;
}

// In the left-drag case the window grows 30 pixels to the left, and the Move mode shifts the
// control 30 pixels right in client coordinates. In the top-drag case the Stretch mode moves only
// the bottom edge, by the 20 pixels of added height. A Fixed edge mode leaves the control where it
// is.
INSTANTIATE_TEST_SUITE_P(Modes, AnchorDrag, ::testing::Values(
    Drag{"stretch, right edge", AnchorStretch, AnchorStretch, 0, 0, 0, 0, 40, 0, 0, 0, 40, 0},
    Drag{"move, bottom edge", 0, 0, AnchorMove, AnchorMove, 0, 0, 0, 30, 0, 30, 0, 30},
    Drag{"stretch both ways, bottom-right", AnchorStretch, AnchorStretch, AnchorStretch,
         AnchorStretch, 0, 0, 25, 15, 0, 0, 25, 15},
    // Modes per edge: the left-edge mode answers a left drag, the right-edge mode a right one.
    Drag{"left drag uses the left-edge mode", AnchorMove, AnchorFixed, 0, 0, -30, 0, 0, 0, 30, 0, 30, 0},
    Drag{"right drag uses the right-edge mode", AnchorMove, AnchorFixed, 0, 0, 0, 0, 30, 0, 0, 0, 0, 0},
    Drag{"top drag uses the top-edge mode", 0, 0, AnchorStretch, AnchorFixed, 0, -20, 0, 0, 0, 0, 0, 20},
    Drag{"fixed stays", AnchorFixed, AnchorFixed, AnchorFixed, AnchorFixed, -20, -20, 20, 20, 0, 0, 0, 0}));

TEST(ResizeDlg, CentredControlKeepsItsFractionOfTheWidth)
{
    AnchorDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QWidget* control = dialog.Control(2);
    const int width = dialog.width();
    // Centre the control at a quarter of the width before registering it.
    control->move(width / 4 - control->width() / 2, control->y());
    dialog.AddAnchor(2, AnchorCenter, AnchorCenter, AnchorFixed, AnchorFixed);
    const double fraction = dialog.Anchors().back().FractionA;

    for (const int added : {40, 333, 17}) {
        MoveTo(dialog, dialog.geometry().adjusted(0, 0, added, 0));
        const double centre = control->x() + control->width() / 2.0;
        // After each resize the control's centre has to stay within one pixel's share of the
        // width, to allow for rounding.
        EXPECT_NEAR(centre / dialog.width(), fraction, 1.0 / dialog.width()) << added;
    }
    EXPECT_NEAR(fraction, 0.25, 2.0 / width);
}

TEST(ResizeDlg, ScaleAndFractionModesWorkFromTheStartingRectangle)
{
    AnchorDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QWidget* scaled = dialog.Control(3);
    QWidget* fraction = dialog.Control(4);
    dialog.AddAnchor(3, AnchorScale, AnchorScale, AnchorFixed, AnchorFixed);
    // With a 0.5 factor for position and a 0.25 factor for width, doubling the width moves the
    // left edge by half of the added width and grows the control by a quarter of it. Scale mode
    // instead doubles both of its x edges.
    dialog.AddAnchor(4, AnchorFraction, AnchorFraction, AnchorFixed, AnchorFixed, 0, 0.5, 0.25);
    const QRect scaledStart = scaled->geometry();
    const QRect fractionStart = fraction->geometry();
    const QRect window = dialog.geometry();

    MoveTo(dialog, window.adjusted(0, 0, window.width(), 0)); // twice as wide
    EXPECT_EQ(scaled->x(), scaledStart.x() * 2);
    EXPECT_EQ(scaled->x() + scaled->width(), (scaledStart.x() + scaledStart.width()) * 2);
    const int change = window.width();
    EXPECT_EQ(fraction->x(), fractionStart.x() + change / 2);
    EXPECT_EQ(fraction->width(), static_cast<int>(fractionStart.width() + 0.25 * change));

    // A vertical drag keeps both where the last horizontal pass put them.
    const QRect scaledNow = scaled->geometry();
    const QRect fractionNow = fraction->geometry();
    // A drag of the bottom edge touches only the vertical modes. Both of these controls are Fixed
    // vertically, so neither moves.
    MoveTo(dialog, dialog.geometry().adjusted(0, 0, 0, 50));
    EXPECT_EQ(scaled->geometry(), scaledNow);
    EXPECT_EQ(fraction->geometry(), fractionNow);
}

TEST(ResizeDlg, AFractionControlKeepsItsPlaceWhenTheOtherVerticalEdgeIsDragged)
{
    AnchorDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QWidget* control = dialog.Control(1);
    // Laid out by fraction when the top edge is dragged, fixed for the bottom edge.
    dialog.AddAnchor(1, AnchorFixed, AnchorFixed, AnchorFraction, AnchorFixed, 0, 0, 0, 0.5, 0);
    const QRect start = control->geometry();
    MoveTo(dialog, dialog.geometry().adjusted(0, -40, 0, 0));
    const QRect moved = control->geometry();
    EXPECT_EQ(moved.top(), start.top() + 20);
    // A later drag of the bottom edge uses the Fixed mode and starts from where the control is
    // now.
    MoveTo(dialog, dialog.geometry().adjusted(0, 0, 0, 60));
    EXPECT_EQ(control->geometry(), moved) << "no jump back to the starting rectangle";
}

TEST(ResizeDlg, RegisteringTwiceKeepsOnlyTheSecond)
{
    AnchorDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.AddAnchor(1, AnchorStretch, AnchorStretch, 0, 0);
    // The second registration for id 1 replaces the first, so the Move mode shifts the control 40
    // pixels without stretching it.
    dialog.AddAnchor(1, AnchorMove, AnchorMove, 0, 0);
    ASSERT_EQ(dialog.Anchors().size(), 1u);
    const QRect before = dialog.Control(1)->geometry();
    MoveTo(dialog, dialog.geometry().adjusted(0, 0, 40, 0));
    EXPECT_EQ(dialog.Control(1)->geometry(), before.translated(40, 0));
}

TEST(ResizeDlg, MinimisingKeepsControlsAndMaximisingHidesTheGrip)
{
    AnchorDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.AddAnchor(1, AnchorStretch, AnchorStretch, AnchorMove, AnchorMove);
    const QRect control = dialog.Control(1)->geometry();
    ASSERT_TRUE(dialog.SizeGrip()->isVisible());
    const QPoint corner(dialog.width(), dialog.height());
    // bottomRight() is inclusive, so one pixel is added on each axis to put the grip exactly in
    // the client's corner.
    EXPECT_EQ(dialog.SizeGrip()->geometry().bottomRight() + QPoint(1, 1), corner);

    dialog.showMinimized();
    QTest::qWait(20);
    dialog.showNormal();
    QTest::qWait(20);
    EXPECT_EQ(dialog.Control(1)->geometry(), control);

    dialog.showMaximized();
    for (int i = 0; i < 100 && !dialog.isMaximized(); ++i)
        QTest::qWait(5);
    QTest::qWait(20);
    EXPECT_FALSE(dialog.SizeGrip()->isVisible());
    dialog.showNormal();
    for (int i = 0; i < 100 && dialog.isMaximized(); ++i)
        QTest::qWait(5);
    QTest::qWait(20);
    EXPECT_TRUE(dialog.SizeGrip()->isVisible());
    EXPECT_EQ(dialog.Control(1)->geometry(), control) << "restore undoes the maximise";

    // HideSizeGrip hides the grip only until the next change of size.
    dialog.HideSizeGrip();
    EXPECT_FALSE(dialog.SizeGrip()->isVisible());
    MoveTo(dialog, dialog.geometry().adjusted(0, 0, 10, 10));
    EXPECT_TRUE(dialog.SizeGrip()->isVisible()) << "the next size change shows it again";
}

TEST(ResizeDlg, TrackLimitsPinTheSizeThatMayNotChange)
{
    AnchorDialog dialog;
    dialog.SetMinTrackSize(QSize(300, 200));
    // Forbidding width changes pins the maximum width to the minimum track width, 300, and leaves
    // the height free. Allowing it again lifts the cap back to QWIDGETSIZE_MAX.
    dialog.SetAllowWidthChange(false);
    EXPECT_EQ(dialog.minimumSize(), QSize(300, 200));
    EXPECT_EQ(dialog.maximumWidth(), 300);
    EXPECT_EQ(dialog.maximumHeight(), QWIDGETSIZE_MAX);
    dialog.SetAllowWidthChange(true);
    dialog.SetAllowHeightChange(false);
    EXPECT_EQ(dialog.maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_EQ(dialog.maximumHeight(), 200);
}

} // namespace
