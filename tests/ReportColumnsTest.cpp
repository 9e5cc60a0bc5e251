// Hiding and showing columns from the header's menu, the width rule for hidden columns,
// automatic widths and the hints of an empty list.
#include "FileList.h"
#include "GuiChecks.h"
#include "Icons.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>

#include <gtest/gtest.h>

#include <map>

namespace {

// Returns the logical column index shown at each visual position, left to right, so a test can
// compare the header's whole display order in one check.
std::vector<int> DisplayOrder(FileList& files)
{
    std::vector<int> order;
    for (int visual = 0; visual < files.Header().count(); ++visual)
        order.push_back(files.Header().logicalIndex(visual));
    return order;
}

// qobject_cast yields null both when no popup is open and when the active popup is not a QMenu, so
// a null result means no header menu appeared.
QMenu* OpenPopup()
{
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Sends a context-menu event synchronously, carrying the point in the widget's coordinates and in
// global ones; the default reason is a mouse click, the only reason the header menu answers.
void RightClick(QWidget* widget, QPoint pos, QContextMenuEvent::Reason reason = QContextMenuEvent::Mouse)
{
    QContextMenuEvent event(reason, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &event);
}

TEST(ReportColumns, HeaderMenuListsColumnsAndGreysNameAndPath)
{
    FileList files;
    // Duration starts hidden so the menu shows one unchecked entry among the checked columns,
    // besides the tag columns.
    files.List.SetColumnVisible(DurationColumn, false);

    // Only a mouse click on the header opens it.
    RightClick(files.Header().viewport(), files.HeadingCentre(SizeColumn), QContextMenuEvent::Keyboard);
    EXPECT_EQ(OpenPopup(), nullptr);
    // A right click on the list body, not on the header, must open no menu either.
    RightClick(files.List.viewport(), {40, 40});
    EXPECT_EQ(OpenPopup(), nullptr);
    RightClick(files.Header().viewport(), files.HeadingCentre(SizeColumn));
    QMenu* menu = OpenPopup();
    ASSERT_NE(menu, nullptr);

    // One menu action as the test reads it; separators are recorded as "-" so their positions are
    // checked too.
    struct Entry {
        QString Text;
        bool Enabled;
        bool Checked;
    };
    std::vector<Entry> entries;
    for (QAction* action : menu->actions())
        entries.push_back({action->isSeparator() ? "-" : action->text(), action->isEnabled(), action->isChecked()});
    // Name and Path are checked but disabled, so they can never be hidden; the tag columns, hidden
    // from the start, and Duration, hidden above, come unchecked.
    const std::vector<Entry> expected = {
        {"Name", false, true}, {"Path", false, true},       {"Type", true, true},     {"-", true, false},
        {"Size(MB)", true, true}, {"Last Modified", true, true}, {"Duration", true, false},
        {"Frequency", true, true}, {"Channel", true, true},     {"-", true, false},
        {"Title", true, false},   {"Artist", true, false},        {"Album", true, false},
        {"Track", true, false},   {"Genre", true, false},         {"Year", true, false}};
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].Text, expected[i].Text) << i;
        EXPECT_EQ(entries[i].Enabled, expected[i].Enabled) << i;
        EXPECT_EQ(entries[i].Checked, expected[i].Checked) << i;
    }

    // Choosing an entry turns its column round.
    menu->actions()[2]->trigger();
    // Index 2 is Type in the expected list, so the trigger hides it; closing the menu ends the
    // popup before the next menu is built.
    menu->close();
    EXPECT_FALSE(files.List.IsColumnShown(TypeColumn));
    // A menu built directly is freed by the unique_ptr; its index 6 is Duration, which triggering
    // shows again.
    std::unique_ptr<QMenu> again(files.List.BuildHeaderMenu());
    again->actions()[6]->trigger();
    EXPECT_TRUE(files.List.IsColumnShown(DurationColumn));
}

// One parameterised case: widths are set first, then a sequence of show and hide steps runs, then
// the display order and widths are checked.
struct VisibilityCase {
    const char* Name;
    std::map<int, int> Widths;               // set before anything is hidden
    std::vector<std::pair<int, bool>> Steps; // column, show
    // The display order: these columns first and last, the others between them in index order.
    std::vector<int> First, Last;
    std::map<int, int> ShownWidths; // -1: the column's default width
};

class Visibility : public ::testing::TestWithParam<VisibilityCase> {};

TEST_P(Visibility, MovesColumnsAndRestoresWidths)
{
    const VisibilityCase& c = GetParam();
    FileList files;
    // One row is added so the list has content while its columns are resized and toggled.
    files.Add({});
    for (const auto& [column, width] : c.Widths)
        ASSERT_TRUE(files.List.SetColumnWidth(column, width));
    // Every step must succeed, including hiding an already hidden column and showing a shown one.
    for (const auto& [column, show] : c.Steps)
        ASSERT_TRUE(files.List.SetColumnVisible(column, show));

    // The tag columns, hidden from the start, went to the front one after the other.
    std::vector<int> order = c.First;
    // Each tag column went to the front when it was hidden, so the highest index, hidden last,
    // sits first after the case's own First columns. For HiddenTypeGoesToTheFront this gives Type,
    // then the tag columns from the highest index down, then the remaining columns in index order.
    for (int column = FileColumnCount - 1; column >= TitleColumn; --column)
        order.push_back(column);
    for (int column = 0; column < TitleColumn; ++column)
        if (std::count(c.First.begin(), c.First.end(), column) + std::count(c.Last.begin(), c.Last.end(), column) == 0)
            order.push_back(column);
    order.insert(order.end(), c.Last.begin(), c.Last.end());
    EXPECT_EQ(DisplayOrder(files), order);
    // Columns named in ShownWidths must be shown at their stored or default width; any other
    // hidden column must have zero width and a SavedPosition equal to FileColumnCount. Shown
    // columns that are not named go unchecked.
    for (int column = 0; column < files.List.ColumnCount(); ++column) {
        const std::optional<ColumnState> state = files.List.GetColumnState(column);
        ASSERT_TRUE(state);
        if (const auto shown = c.ShownWidths.find(column); shown != c.ShownWidths.end()) {
            EXPECT_TRUE(state->Shown) << column;
            EXPECT_EQ(files.List.columnWidth(column), shown->second >= 0 ? shown->second : DefaultColumnWidths[column])
                << column;
        } else if (!state->Shown) {
            EXPECT_EQ(files.List.columnWidth(column), 0) << column;
            EXPECT_EQ(state->SavedPosition, FileColumnCount) << column;
        }
    }
}

// The name lambda turns each case's Name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(ReportColumns, Visibility, ::testing::Values(
    VisibilityCase{"HiddenTypeGoesToTheFront", {}, {{TypeColumn, false}}, {TypeColumn}, {}, {}},
    VisibilityCase{"ShownTypeReturnsAtTheEnd", {}, {{TypeColumn, false}, {TypeColumn, true}}, {}, {TypeColumn},
                   {{TypeColumn, -1}}},
    VisibilityCase{"TwoHiddenThenShown", {}, {{TypeColumn, false}, {DurationColumn, false}, {TypeColumn, true}},
                   {DurationColumn}, {TypeColumn}, {{TypeColumn, -1}}},
    VisibilityCase{"BothShownInTurn", {},
                   {{TypeColumn, false}, {DurationColumn, false}, {TypeColumn, true}, {DurationColumn, true}},
                   {}, {TypeColumn, DurationColumn}, {{TypeColumn, -1}, {DurationColumn, -1}}},
    VisibilityCase{"TheUsersWidthComesBack", {{PathColumn, 233}}, {{PathColumn, false}, {PathColumn, true}},
                   {}, {PathColumn}, {{PathColumn, 233}}},
    // A second hide must not take the zero width as the one to restore.
    VisibilityCase{"HidingTwiceKeepsTheWidth", {}, {{ChannelColumn, false}, {ChannelColumn, false}, {ChannelColumn, true}},
                   {}, {}, {{ChannelColumn, -1}}},
    VisibilityCase{"ShowingAShownColumnChangesNothing", {{SizeColumn, 40}}, {{SizeColumn, true}}, {}, {},
                   {{SizeColumn, 40}}}),
    [](const auto& info) { return std::string(info.param.Name); });

// FileColumnCount is one past the last column and -1 lies below the first; every setter returns
// false for them and every query answers false or empty.
TEST(ReportColumns, OutOfRangeColumnsAreRefused)
{
    FileList files;
    EXPECT_FALSE(files.List.SetColumnVisible(FileColumnCount, false));
    EXPECT_FALSE(files.List.SetColumnVisible(-1, false));
    EXPECT_FALSE(files.List.IsColumnShown(FileColumnCount));
    EXPECT_FALSE(files.List.GetColumnState(-1).has_value());
    EXPECT_FALSE(files.List.SetColumnWidth(FileColumnCount, 10));
}

TEST(ReportColumns, HiddenColumnRefusesEveryWidthRequest)
{
    FileList files;
    // The long name lets automatic fitting widen Name well past the 200 pixels checked below.
    files.Add({.Name = "a rather long file name that needs room.wav"});
    files.List.SetColumnVisible(TypeColumn, false);
    // Name is narrowed to 30 first, so any width above 200 after the key press proves that the fit
    // happened.
    ASSERT_TRUE(files.List.SetColumnWidth(NameColumn, 30));

    // Both an explicit width and an automatic fit are refused for the hidden Type column, which
    // stays at zero.
    EXPECT_FALSE(files.List.SetColumnWidth(TypeColumn, 100));
    files.List.AutoFitColumn(TypeColumn, true);
    EXPECT_EQ(files.List.columnWidth(TypeColumn), 0);

    // Ctrl with the keypad's plus fits every shown column and leaves Type shut.
    QTest::keyClick(&files.List, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_GT(files.List.columnWidth(NameColumn), 200);
    EXPECT_EQ(files.List.columnWidth(TypeColumn), 0);
    EXPECT_FALSE(files.List.IsColumnShown(TypeColumn));
    const int fitted = files.List.columnWidth(NameColumn);

    // A drag from the left edge, where the closed column sits, opens nothing.
    QWidget* header = files.Header().viewport();
    const int y = files.Header().height() / 2;
    QTest::mousePress(header, Qt::LeftButton, {}, {1, y});
    QTest::mouseMove(header, {80, y});
    QTest::mouseRelease(header, Qt::LeftButton, {}, {80, y});
    EXPECT_EQ(files.List.columnWidth(TypeColumn), 0);
    // The refused drag leaves untouched the width saved at hiding, here Type's default.
    EXPECT_EQ(files.List.GetColumnState(TypeColumn)->SavedWidth, DefaultColumnWidths[TypeColumn]);
    EXPECT_EQ(files.List.columnWidth(NameColumn), fitted);

    // The divider of a shown column drags.
    const int divider = files.Header().sectionViewportPosition(NameColumn) + fitted - 1;
    QTest::mousePress(header, Qt::LeftButton, {}, {divider, y});
    QTest::mouseMove(header, {divider + 40, y});
    QTest::mouseRelease(header, Qt::LeftButton, {}, {divider + 40, y});
    EXPECT_EQ(files.List.columnWidth(NameColumn), fitted + 40);

    // A double click on it fits the column again.
    QTest::mouseDClick(header, Qt::LeftButton, {}, {divider + 40, y});
    EXPECT_EQ(files.List.columnWidth(NameColumn), fitted);

    // Showing restores the width it had when it was hidden, not a fitted one.
    files.List.SetColumnVisible(TypeColumn, true);
    EXPECT_EQ(files.List.columnWidth(TypeColumn), DefaultColumnWidths[TypeColumn]);
}

// After the columns are fitted to their cells, a heading wider than its column loses its
// end to an ellipsis, as a native header's does, never its start.
TEST(ReportColumns, HeadingsWiderThanTheirFittedColumnsAreShortenedAtTheEnd)
{
    FileList files;
    // ShowSortArrows together with header images puts a sort arrow into the Name heading after the
    // click, so headings need more room than their cell text.
    ListOwner owner(files.List);
    owner.ShowSortArrows = true;
    files.List.SetHeaderImages(HeaderSortImages());
    files.List.SetHeaderSortable(true);
    files.Add({.Name = "a.wav", .SizeMB = 1, .SampleRate = 8000, .Channels = 1});
    files.ClickHeading(NameColumn);
    QCoreApplication::processEvents();
    QTest::keyClick(&files.List, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    // Channel's cells hold a single digit, so its fitted width falls below the heading's size hint
    // and its heading must be shortened.
    ASSERT_LT(files.List.columnWidth(ChannelColumn), files.Header().sectionSizeHint(ChannelColumn))
        << "the fitted column is narrower than its heading";

    QWidget* header = files.Header().viewport();
    // The device records each text drawn together with its box, so the rendered header can be
    // checked text by text.
    TextNotingDevice device(header->size());
    header->render(&device);
    int whole = 0, shortened = 0;
    for (const TextNotingDevice::Drawn& drawn : device.Texts()) {
        // Each drawn text belongs to the column under its box's centre; a negative index would
        // mean text drawn outside every section.
        const int column = files.Header().logicalIndexAt(static_cast<int>(drawn.Box.center().x()));
        ASSERT_GE(column, 0) << drawn.Text.toStdString();
        const QString heading = QString::fromLatin1(FileColumns[column].Heading);
        // A drawn text is either the whole heading or a prefix of it followed by U+2026; anything
        // else fails the test.
        if (drawn.Text == heading)
            ++whole;
        else if (drawn.Text.endsWith(QChar(0x2026)) && heading.startsWith(drawn.Text.chopped(1)))
            ++shortened;
        else
            ADD_FAILURE() << drawn.Text.toStdString() << " drawn for " << heading.toStdString();
        const int left = files.Header().sectionViewportPosition(column);
        // The box must stay within the section's left and right edges, with half a pixel allowed
        // for rounding.
        EXPECT_GE(drawn.Box.left(), left - 0.5) << heading.toStdString();
        EXPECT_LE(drawn.Box.right(), left + files.Header().sectionSize(column) + 0.5) << heading.toStdString();
    }
    // Both counts above zero prove that some headings were drawn whole and at least one, such as
    // Channel's, was shortened.
    EXPECT_GT(whole, 0);
    EXPECT_GT(shortened, 0);
}

TEST(ReportColumns, ColumnStatesFollowInsertionsAndDeletions)
{
    FileList files;
    // Type is hidden before the insertion so the test can see the hidden state shift along with
    // its column.
    files.List.SetColumnVisible(TypeColumn, false);
    // Inserting at index 1 returns the new index; the new column is shown, keeps 77 as its saved
    // width and has no saved position (-1).
    ASSERT_EQ(files.List.AddColumn(1, "Album", Qt::AlignLeft, 77), 1);
    const std::optional<ColumnState> added = files.List.GetColumnState(1);
    ASSERT_TRUE(added);
    EXPECT_TRUE(added->Shown);
    EXPECT_EQ(added->SavedWidth, 77);
    EXPECT_EQ(added->SavedPosition, -1);
    EXPECT_EQ(files.List.columnWidth(1), 77);
    EXPECT_FALSE(files.List.IsColumnShown(TypeColumn + 1)) << "the hidden state moved with its column";

    // Deleting column 0 shifts every column back by one, so the count and the indices match the
    // starting layout again, with the added column now at 0 and Type at TypeColumn, still hidden.
    ASSERT_TRUE(files.List.DeleteColumn(0));
    EXPECT_EQ(files.List.ColumnCount(), FileColumnCount);
    EXPECT_TRUE(files.List.IsColumnShown(0));
    EXPECT_FALSE(files.List.IsColumnShown(TypeColumn));
    EXPECT_EQ(files.List.GetColumnState(TypeColumn)->SavedWidth, DefaultColumnWidths[TypeColumn]);
    // A negative index is refused, while an index past the end appends, here at FileColumnCount
    // because the count is back at that value.
    EXPECT_EQ(files.List.AddColumn(-1, "Nope", Qt::AlignLeft, 10), -1);
    EXPECT_EQ(files.List.AddColumn(50, "Last", Qt::AlignLeft, 10), FileColumnCount);
}

// The rectangle of the hint's pixels; empty when there is no hint.
QRect HintPixels(const QImage& image)
{
    // Grows a rectangle around every bluish pixel: blue above 200, blue at least 26 over red, red
    // below 230, and red and green within 11 of each other. An invalid QRect means no such pixel.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 200 && c.red() < 230 && c.blue() - c.red() > 25 && std::abs(c.red() - c.green()) < 12)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Unlike HintPixels, this looks for one exact colour, so the hint is proved to be drawn in that
// colour and not merely in something bluish.
bool HasHintColour(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == QColor(106, 106, 255))
                return true;
        }
    }
    return false;
}

TEST(ReportColumns, EmptyListShowsAHintThatChangesEverySixSeconds)
{
    // The list is 360 by 400 pixels, narrow enough for the long hint to wrap.
    FileList files({360, 400});
    std::uint32_t tick = 0;
    // The tick source is a lambda that reads tick, so each grab below sees the time set just
    // before it, with no real clock involved.
    files.List.SetTickSource([&tick] { return tick; });
    QWidget* viewport = files.List.viewport();
    EXPECT_FALSE(HintPixels(viewport->grab().toImage()).isValid()) << "hints are off at first";
    files.List.SetEmptyHints(true);

    std::map<std::uint32_t, QImage> shots;
    // Hints change every 6000 ticks and repeat after four of them: 0 and 5999 share a hint, and
    // 24000 is back at the first. 4294967295 / 6000 leaves 5295 ticks in a period whose index mod
    // 4 is 3, the same hint as 18000.
    for (const std::uint32_t at : {0u, 5999u, 6000u, 12000u, 18000u, 24000u, 0xFFFFFFFFu}) {
        tick = at;
        shots[at] = viewport->grab().toImage();
    }
    EXPECT_EQ(shots[0], shots[5999]);
    EXPECT_EQ(shots[0], shots[24000]);
    EXPECT_NE(shots[0], shots[6000]);
    EXPECT_NE(shots[6000], shots[12000]);
    EXPECT_NE(shots[12000], shots[18000]);
    EXPECT_NE(shots[18000], shots[0]);
    EXPECT_EQ(shots[0xFFFFFFFFu], shots[18000]) << "715827 whole periods, 3 over";

    // The second text is long: it wraps, centred, and ends at the middle of the area.
    const QImage& image = shots[6000];
    EXPECT_TRUE(HasHintColour(image));
    const QRect hint = HintPixels(image);
    ASSERT_TRUE(hint.isValid());
    // The hint's bottom must lie at the viewport's middle or up to 12 pixels above it, and a
    // height over 60 shows several wrapped lines.
    const int middle = viewport->height() / 2;
    EXPECT_LE(hint.bottom(), middle);
    EXPECT_GE(hint.bottom(), middle - 12);
    EXPECT_GT(hint.height(), 60) << "several lines";
    // Margins on both sides that are equal within 30 pixels show that the wrapped block is
    // centred.
    EXPECT_NEAR(hint.left(), viewport->width() - 1 - hint.right(), 30);

    // Rows hide it.
    files.Add({});
    EXPECT_FALSE(HintPixels(viewport->grab().toImage()).isValid());
    // Deleting every row brings the hint back at once.
    files.List.DeleteRows(RowAny);
    EXPECT_TRUE(HintPixels(viewport->grab().toImage()).isValid());
}

TEST(ReportColumnsScreenshot, EmptyListWithHint)
{
    FileList files({820, 300});
    // A fixed tick of 0 shows the first hint; switching to 6000 later shows the second, long one
    // for the other screenshot.
    files.List.SetTickSource([] { return 0u; });
    files.List.SetEmptyHints(true);
    // Modified is hidden so the screenshot shows the empty list with a closed column.
    files.List.SetColumnVisible(ModifiedColumn, false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(HintPixels(files.List.grab().toImage()).isValid());
    files.Screenshot("report-list-empty-hint");
    files.List.SetTickSource([] { return 6000u; });
    files.Screenshot("report-list-empty-hint-long");
}

} // namespace
