// The file list control: sort keys from header clicks, the sort order, shading on
// screen, cell numbers and colours, row states, and rows keeping their selection, focus
// and records through sorts.
#include "FileList.h"
#include "GuiChecks.h"
#include "Icons.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numbers>
#include <numeric>
#include <random>
#include <set>

// gtest calls this to print a ColumnSortInfo in failure messages, as {column asc} or {column
// desc}.
void PrintTo(const ColumnSortInfo& key, std::ostream* out)
{
    *out << "{" << key.Column << (key.Ascending ? " asc" : " desc") << "}";
}

namespace {

// Short builder so that expected colours read as three channel values.
QColor Rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

// Start holds the sort keys before any click, Clicks the headings clicked in order, and Keys the
// expected keys afterwards, primary first.
struct HeaderClickCase {
    const char* Name;
    std::vector<ColumnSortInfo> Start;
    std::vector<int> Clicks;
    std::vector<ColumnSortInfo> Keys;
};

class HeaderClicks : public ::testing::TestWithParam<HeaderClickCase> {};

TEST_P(HeaderClicks, ChooseTheSortKeys)
{
    const HeaderClickCase& c = GetParam();
    FileList files;
    ListOwner owner(files.List);
    // Two rows give the sort something to reorder.
    files.Add({.Name = "b.wav", .SizeMB = 2});
    files.Add({.Name = "a.wav", .SizeMB = 1});
    files.List.SortKeys() = c.Start;
    // Clicks change the keys only while the header is sortable, and setting it must succeed here.
    ASSERT_TRUE(files.List.SetHeaderSortable(true));

    for (const int column : c.Clicks)
        files.ClickHeading(column);
    EXPECT_EQ(files.List.SortKeys(), c.Keys);

    // Each click sorted once; the reports arrive with the event loop.
    QCoreApplication::processEvents();
    // One report per click proves that each click sorted once; the last report names the primary
    // key and its direction, which the keys store as a number and the report as a bool.
    ASSERT_EQ(owner.Sorts.size(), c.Clicks.size());
    EXPECT_EQ(owner.Sorts.back().Column, c.Keys.front().Column);
    EXPECT_EQ(owner.Sorts.back().Ascending, c.Keys.front().Ascending != 0);
}

// A clicked column becomes the primary key and leaves its old place. SizeTwiceThenName: from {0
// asc}, clicking 3 gives {3 asc, 0 asc}; clicking it again flips it to {3 desc, 0 asc}; clicking 0
// brings 0 back to the front with its ascending direction: {0 asc, 3 desc}. A new key starts
// ascending, and seven distinct clicks leave six keys, the oldest dropped.
INSTANTIATE_TEST_SUITE_P(ReportCtrl, HeaderClicks, ::testing::Values(
    HeaderClickCase{"SizeTwiceThenName", {{0, 1}}, {3, 3, 0}, {{0, 1}, {3, 0}}},
    HeaderClickCase{"SevenHeadersLeaveSix", {}, {0, 1, 2, 3, 4, 5, 6},
                    {{6, 1}, {5, 1}, {4, 1}, {3, 1}, {2, 1}, {1, 1}}},
    HeaderClickCase{"SecondaryKeyReturnsWithItsDirection", {}, {2, 2, 3, 2}, {{2, 0}, {3, 1}}},
    HeaderClickCase{"PrimaryKeyFlipsEachClick", {{4, 0}, {0, 1}}, {4}, {{4, 1}, {0, 1}}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Without sortable heading buttons a click leaves the keys untouched and posts no report.
TEST(ReportCtrl, HeaderWithoutButtonsDoesNotSort)
{
    FileList files;
    ListOwner owner(files.List);
    files.Add({});
    files.List.SortKeys() = {{0, 1}};
    files.List.SetHeaderSortable(false);
    files.ClickHeading(SizeColumn);
    QCoreApplication::processEvents();
    EXPECT_EQ(files.List.SortKeys(), (std::vector<ColumnSortInfo>{{0, 1}}));
    EXPECT_TRUE(owner.Sorts.empty());

    // With the header hidden, making it sortable is refused.
    files.List.setHeaderHidden(true);
    EXPECT_FALSE(files.List.SetHeaderSortable(true));
}

// The rows are added in the given order, sorted over the whole range with the given keys, and
// compared by their Name texts.
struct SortCase {
    const char* Name;
    std::vector<ColumnSortInfo> Keys;
    std::vector<FileRow> Rows;
    QStringList Names; // the Name column after the sort
};

class SortOrder : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortOrder, FollowsTheKeys)
{
    const SortCase& c = GetParam();
    FileList files;
    for (const FileRow& row : c.Rows)
        files.Add(row);
    files.List.SortKeys() = c.Keys;
    // The range runs from row 0 to the last row; true asks for the sorted column's highlight.
    files.List.SortRows(0, files.List.CountRows(RowAny) - 1, true);
    EXPECT_EQ(files.ColumnTexts(NameColumn), c.Names);
}

FileRow Named(const char* name)
{
    return {.Name = QString::fromUtf8(name)};
}

// Type defaults to WAV, so rows that differ only in size fall into one type group.
FileRow Sized(const char* name, double size, const char* type = "WAV")
{
    return {.Name = name, .Type = type, .SizeMB = size};
}

// TextInByteOrder compares UTF-8 bytes: '1' (0x31) comes before '9' (0x39), so "10.wav" precedes
// "9.wav"; then come 'Z' (0x5A), '_' (0x5F) and 'a' (0x61), and É, whose first byte is 0xC3, comes
// last. As text, SizeByValueNotText would order "10", "100.25", "9.5", but by value it gives 9.5,
// 10, 100.25.
INSTANTIATE_TEST_SUITE_P(ReportCtrl, SortOrder, ::testing::Values(
    SortCase{"TextInByteOrder", {{0, 1}},
             {Named("a.wav"), Named("Z.wav"), Named("9.wav"), Named("10.wav"), Named("É.wav"), Named("_x.wav")},
             {"10.wav", "9.wav", "Z.wav", "_x.wav", "a.wav", "É.wav"}},
    SortCase{"TextDescending", {{0, 0}}, {Named("Z.wav"), Named("a.wav"), Named("10.wav")},
             {"a.wav", "Z.wav", "10.wav"}},
    // UTF-8 orders by code point; UTF-16 would put the surrogate pair of U+1F3B5 first.
    SortCase{"BeyondTheBasicPlane", {{0, 1}}, {Named("\U0001F3B5.wav"), Named("\uFF21.wav")},
             {"\uFF21.wav", "\U0001F3B5.wav"}},
    SortCase{"SizeByValueNotText", {{SizeColumn, 1}},
             {Sized("ten", 10.0), Sized("nine and a half", 9.5), Sized("hundred", 100.25)},
             {"nine and a half", "ten", "hundred"}},
    SortCase{"FrequencyByValue", {{FrequencyColumn, 1}},
             {{.Name = "44k", .SampleRate = 44100}, {.Name = "8k", .SampleRate = 8000}, {.Name = "22k", .SampleRate = 22050}},
             {"8k", "22k", "44k"}},
    SortCase{"ChannelsByValue", {{ChannelColumn, 0}},
             {{.Name = "stereo", .Channels = 2}, {.Name = "six", .Channels = 6}, {.Name = "mono", .Channels = 1}},
             {"six", "stereo", "mono"}},
    // The size key asks for descending, but every key follows the primary's direction.
    SortCase{"TieBreakInPrimaryDirection", {{TypeColumn, 1}, {SizeColumn, 0}},
             {Sized("a", 5, "MP3"), Sized("b", 1, "MP3"), Sized("c", 3, "WAV"), Sized("d", 2, "WAV")},
             {"b", "a", "d", "c"}},
    SortCase{"DescendingTieBreak", {{TypeColumn, 0}, {SizeColumn, 1}},
             {Sized("a", 5, "MP3"), Sized("b", 1, "MP3"), Sized("c", 3, "WAV"), Sized("d", 2, "WAV")},
             {"c", "d", "a", "b"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Sorting rows 1 to 3 of e, d, c, b, a reorders only d, c, b into b, c, d, while rows 0 and 4 keep
// e and a.
TEST(ReportCtrl, SortRangeLeavesTheOtherRowsAlone)
{
    FileList files;
    for (const char* name : {"e", "d", "c", "b", "a"})
        files.Add(Named(name));
    files.List.SortKeys() = {{0, 1}};
    files.List.SortRows(1, 3, false);
    EXPECT_EQ(files.ColumnTexts(NameColumn), (QStringList{"e", "b", "c", "d", "a"}));
    files.List.SortRows(3, 9, false); // beyond the last row: nothing moves
    EXPECT_EQ(files.ColumnTexts(NameColumn), (QStringList{"e", "b", "c", "d", "a"}));
}

TEST(ReportCtrl, SortingOneRowStillReportsAndShades)
{
    FileList files;
    ListOwner owner(files.List);
    files.Add({});
    // Row -1 and column -1 paint every cell with a colour that the keyed sort below replaces with
    // shading.
    files.List.SetCellBackColor(-1, -1, Rgb(1, 2, 3));

    files.List.SortRows(0, 0, true); // no keys: nothing at all
    QCoreApplication::processEvents();
    EXPECT_TRUE(owner.Sorts.empty());
    EXPECT_EQ(files.List.model()->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), Rgb(1, 2, 3));

    // With one key, sorting a single row still posts a report and applies the shading, though
    // nothing moves.
    files.List.SortKeys() = {{SizeColumn, 0}};
    files.List.SortRows(0, 0, true);
    EXPECT_TRUE(owner.Sorts.empty()) << "posted, not sent";
    // ListBusy is back at zero when SortRows returns, even though the report is still waiting in
    // the event queue.
    EXPECT_EQ(ListBusy.load(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(owner.Sorts.size(), 1u);
    EXPECT_EQ(owner.Sorts[0].Column, SizeColumn);
    EXPECT_FALSE(owner.Sorts[0].Ascending);
    // The sorted Size column gets the highlighted even-row shade and Name the plain one, replacing
    // the colour set above.
    EXPECT_EQ(files.List.model()->index(0, SizeColumn).data(Qt::BackgroundRole).value<QColor>(), Rgb(241, 242, 247));
    EXPECT_EQ(files.List.model()->index(0, NameColumn).data(Qt::BackgroundRole).value<QColor>(), Rgb(255, 255, 255));
}

// A point of a cell away from its text: text columns hold left, number columns right.
QPoint BackgroundPoint(FileList& files, int row, int column)
{
    // visualRect is in viewport coordinates; mapping the point into the list's own coordinates
    // matches grabs of the whole list, and the 3-pixel inset keeps it inside the cell.
    const QRect cell = files.List.visualRect(files.List.model()->index(row, column));
    const int x = FileColumns[static_cast<std::size_t>(column)].Format & Qt::AlignRight ? cell.left() + 3
                                                                                         : cell.right() - 3;
    return files.List.viewport()->mapTo(&files.List, QPoint(x, cell.center().y()));
}

struct ShadingCase {
    const char* Name;
    bool Sort; // SortRows with highlight, else ApplyRowShading without
    QColor Even, EvenSorted, Odd, OddSorted;
};

class Shading : public ::testing::TestWithParam<ShadingCase> {};

TEST_P(Shading, PaintsTheRowsAndTheInvalidRowPink)
{
    const ShadingCase& c = GetParam();
    FileList files;
    files.Add({.Name = "a", .SizeMB = 1});
    files.Add({.Name = "b", .SizeMB = 2});
    // Row 2 is invalid and must be pink in every column, whatever the sort highlight does.
    files.Add({.Name = "c", .SizeMB = 3, .Invalid = true});
    files.Add({.Name = "d", .SizeMB = 4});
    files.List.SortKeys() = {{SizeColumn, 1}};
    // With the highlight, the Size column is shaded apart from the others in both even and odd
    // rows, while ApplyRowShading(false) shades by row parity alone.
    if (c.Sort)
        files.List.SortRows(0, 3, true);
    else
        files.List.ApplyRowShading(false);
    files.List.selectionModel()->clearCurrentIndex();
    const QImage image = files.List.grab().toImage();

    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < files.List.ColumnCount(); ++column) {
            // Hidden columns have no pixels to sample.
            if (!files.List.IsColumnShown(column))
                continue;
            const bool sorted = column == SizeColumn;
            // Row 2 is tested first, so the invalid colour wins over both parity and the sorted
            // column's tint.
            const QColor expected = row == 2       ? Rgb(255, 225, 241)
                                    : row % 2 == 1 ? (sorted ? c.OddSorted : c.Odd)
                                                   : (sorted ? c.EvenSorted : c.Even);
            EXPECT_EQ(image.pixelColor(BackgroundPoint(files, row, column)), expected)
                << "row " << row << ", column " << column;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ReportCtrl, Shading, ::testing::Values(
    ShadingCase{"SortedWithHighlight", true, Rgb(255, 255, 255), Rgb(241, 242, 247), Rgb(244, 245, 252), Rgb(227, 230, 242)},
    ShadingCase{"WithoutHighlight", false, Rgb(255, 255, 255), Rgb(255, 255, 255), Rgb(244, 245, 252), Rgb(244, 245, 252)}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ReportCtrl, SetCellNumberFormats)
{
    struct Case {
        double Value;
        int Decimals;
        const char* Text;
    };
    // A Decimals of -1 drops trailing zeros, so 2.5, 3 and 0.000001 keep only the digits they
    // need; a fixed count pads or cuts, 1.5 with 2 giving "1.50" and 1234.5 with 0 giving "1234".
    const Case cases[] = {{std::numbers::pi, 2, "3.14"}, {2.5, -1, "2.5"},  {3, -1, "3"},   {12.5, -1, "12.5"},
                          {100, -1, "100"},  {1.5, 2, "1.50"}, {0, -1, "0"},   {0.000001, -1, "0.000001"},
                          {1234.5, 0, "1234"}};
    FileList files;
    files.Add({});
    for (const Case& c : cases) {
        ASSERT_TRUE(files.List.SetCellNumber(0, SizeColumn, c.Value, c.Decimals));
        EXPECT_EQ(files.List.GetCellText(0, SizeColumn), QString::fromLatin1(c.Text)) << c.Value << " " << c.Decimals;
    }
    // Only row 0 exists, so row 1 is refused.
    EXPECT_FALSE(files.List.SetCellNumber(1, SizeColumn, 1, 2));
}

TEST(ReportCtrl, CellColoursCoverRowsColumnsAndThePalette)
{
    FileList files;
    for (int i = 0; i < 3; ++i)
        files.Add({});
    // Reads one role of a cell through the model; an invalid QColor there means the cell uses the
    // palette.
    const auto colour = [&](int row, int column, int role) {
        return files.List.model()->index(row, column).data(role).value<QColor>();
    };

    files.List.SetCellTextColor(1, TypeColumn, Rgb(255, 0, 0));
    EXPECT_EQ(colour(1, TypeColumn, Qt::ForegroundRole), Rgb(255, 0, 0));
    EXPECT_FALSE(colour(0, TypeColumn, Qt::ForegroundRole).isValid()) << "the palette's colour";
    EXPECT_FALSE(colour(1, SizeColumn, Qt::ForegroundRole).isValid());

    // Later calls win: the all-cells call turns every cell green, including the column just
    // painted blue, then row 2 is painted over, so row 0 ends green and row 2 ends 9, 9, 9 in
    // every column.
    files.List.SetCellBackColor(-1, SizeColumn, Rgb(0, 0, 255)); // every row
    files.List.SetCellBackColor(7, 99, Rgb(0, 255, 0), true);    // every cell
    files.List.SetCellBackColor(2, -5, Rgb(9, 9, 9));            // every column of row 2
    for (int column = 0; column < files.List.ColumnCount(); ++column) {
        EXPECT_EQ(colour(0, column, Qt::BackgroundRole), Rgb(0, 255, 0));
        EXPECT_EQ(colour(2, column, Qt::BackgroundRole), Rgb(9, 9, 9));
    }
    // An invalid QColor clears the cell's own text colour.
    files.List.SetCellTextColor(1, TypeColumn, QColor());
    EXPECT_FALSE(colour(1, TypeColumn, Qt::ForegroundRole).isValid());

    // A column added in the middle brings palette colours; the others keep theirs.
    ASSERT_EQ(files.List.AddColumn(1, "Extra", Qt::AlignLeft, 50), 1);
    // The new column 1 has no colours, while row 2's old column 1, now at index 2, keeps its 9, 9,
    // 9; cell texts shift the same way, so column 2 holds the text that row 0 had in column 1.
    EXPECT_FALSE(colour(2, 1, Qt::BackgroundRole).isValid());
    EXPECT_EQ(colour(2, 2, Qt::BackgroundRole), Rgb(9, 9, 9));
    EXPECT_EQ(files.List.GetCellText(0, 2), QStringLiteral("/home/anna/Music/"));
}

TEST(ReportCtrl, RowStatesAnswerMasks)
{
    FileList files;
    for (int i = 0; i < 5; ++i)
        files.Add({});
    // A user's selection: rows 1 and 3, the focus on 3.
    files.ClickCell(1, NameColumn);
    files.ClickCell(3, NameColumn, Qt::ControlModifier);

    // Each state comes as one of two opposite bits per pair: selected or unselected, checked or
    // unchecked, focused or unfocused. Row 5 lies past the end and answers 0.
    EXPECT_EQ(files.List.GetRowState(1), RowSelected | RowUnchecked | RowUnfocused);
    EXPECT_EQ(files.List.GetRowState(3), RowSelected | RowUnchecked | RowFocused);
    EXPECT_EQ(files.List.GetRowState(0), RowUnselected | RowUnchecked | RowUnfocused);
    EXPECT_EQ(files.List.GetRowState(5), 0u);

    // A row counts only when it has every state in the mask: Selected|Unselected matches none and
    // 0 matches none, yet RowAny counts all five rows even with Selected added.
    const std::pair<std::uint32_t, int> counts[] = {
        {RowAny, 5},       {RowSelected, 2},         {RowUnselected, 3},           {RowSelected | RowFocused, 1},
        {0, 0},            {RowSelected | RowUnselected, 0}, {RowAny | RowSelected, 5}, {RowUnchecked, 5},
        {RowChecked, 0},   {RowUnfocused | RowUnselected, 3}};
    for (const auto& [mask, count] : counts)
        EXPECT_EQ(files.List.CountRows(mask), count) << "mask " << mask;

    // A start below zero searches from row 0; the search begins after the given row, so nothing
    // selected follows row 3 and -1 is returned, and an empty mask finds nothing.
    EXPECT_EQ(files.List.FindNextRow(-1, RowSelected), 1);
    EXPECT_EQ(files.List.FindNextRow(-7, RowSelected), 1);
    EXPECT_EQ(files.List.FindNextRow(1, RowSelected), 3);
    EXPECT_EQ(files.List.FindNextRow(3, RowSelected), -1);
    EXPECT_EQ(files.List.FindNextRow(-1, 0), -1);

    // SetRowStates(mask, states) returns how many rows it touched: an empty mask or an empty state
    // set touches none. Selecting the three unselected rows makes all five selected, and the
    // view's selection model shows this too.
    EXPECT_EQ(files.List.SetRowStates(0, RowSelected), 0);
    EXPECT_EQ(files.List.SetRowStates(RowAny, 0), 0);
    EXPECT_EQ(files.List.SetRowStates(RowSelected, RowChecked), 2);
    EXPECT_EQ(files.List.CountRows(RowChecked | RowSelected), 2);
    EXPECT_EQ(files.List.SetRowStates(RowUnselected, RowSelected), 3);
    EXPECT_EQ(files.List.selectionModel()->selectedRows().size(), 5) << "the view shows the selection";
    // After all five are selected, rows 1 and 3 are the checked ones; unselecting and unchecking
    // them leaves rows 0, 2 and 4 selected.
    EXPECT_EQ(files.List.SetRowStates(RowChecked, RowUnselected | RowUnchecked), 2);
    EXPECT_EQ(files.List.CountRows(RowSelected), 3);
    EXPECT_EQ(files.List.SetRowStates(RowFocused, RowUnfocused), 1);
    EXPECT_EQ(files.List.CountRows(RowFocused), 0);
    // The count is of rows asked, but only one row can hold the focus afterwards.
    EXPECT_EQ(files.List.SetRowStates(RowAny, RowFocused), 5) << "each row was asked to take the focus";
    EXPECT_EQ(files.List.CountRows(RowFocused), 1);
}

TEST(ReportCtrl, RowsComeAndGo)
{
    FileList files;
    for (const char* name : {"a", "b", "c", "d", "e"})
        files.Add(Named(name));
    // The list keeps a pointer to each row's record; the test holds this one to check that it
    // outlives its row.
    AudioFileInfo* second = files.List.GetRowData(1);
    ASSERT_NE(second, nullptr);

    EXPECT_EQ(files.List.InsertRow(-1), -1);
    // InsertRow with a text returns the row used; a row added this way has no record.
    EXPECT_EQ(files.List.InsertRow(99, "f"), 5) << "past the end appends";
    EXPECT_EQ(files.List.GetRowData(5), nullptr);
    // Row 6 does not exist among six rows (0 to 5), so setting its record fails.
    EXPECT_FALSE(files.List.SetRowData(6, second));
    EXPECT_EQ(files.List.GetRowData(6), nullptr);

    // The true flag selects the row that takes the deleted row's place, which is checked below.
    ASSERT_TRUE(files.List.DeleteRow(1, true));
    EXPECT_EQ(files.ColumnTexts(NameColumn), (QStringList{"a", "c", "d", "e", "f"}));
    EXPECT_EQ(files.List.GetRowState(1) & RowSelected, RowSelected) << "the next row is selected";
    EXPECT_EQ(second->SizeMB, 1.0) << "the owner's record lives on";
    // After the delete five rows remain, 0 to 4, so row 5 is refused.
    EXPECT_FALSE(files.List.DeleteRow(5, false));

    // Every row is unselected and checked, so only the two clicked below, a at row 0 and e at row
    // 3, match Selected|Checked and are deleted, leaving c, d and f.
    files.List.SetRowStates(RowAny, RowUnselected);
    files.List.SetRowStates(RowAny, RowChecked);
    files.ClickCell(0, NameColumn);
    files.ClickCell(3, NameColumn, Qt::ControlModifier);
    EXPECT_EQ(files.List.DeleteRows(RowSelected | RowChecked), 2);
    EXPECT_EQ(files.ColumnTexts(NameColumn), (QStringList{"c", "d", "f"}));
    EXPECT_EQ(files.List.DeleteRows(0), 0);
    EXPECT_EQ(files.List.DeleteRows(RowAny), 3);
    EXPECT_EQ(files.List.CountRows(RowAny), 0);
}

TEST(ReportCtrl, SelectionFocusAndRecordsTravelWithTheirRows)
{
    // The fixed seed makes the shuffle and the sizes repeat on every run.
    constexpr int Rows = 1000;
    FileList files;
    std::mt19937 random(14);
    std::vector<int> numbers(Rows);
    std::iota(numbers.begin(), numbers.end(), 0);
    std::shuffle(numbers.begin(), numbers.end(), random);
    std::map<const AudioFileInfo*, QString> nameOf;
    for (const int number : numbers) {
        // Names are zero-padded to four digits so text order matches number order, which puts
        // file0000.wav first under an ascending Name sort. Sizes are multiples of 1/7 from 0 to
        // 299/7, about 42.7, and only 300 values across 1000 rows give many ties for the second
        // key.
        const int row = files.Add({.Name = QStringLiteral("file%1.wav").arg(number, 4, 10, QChar(u'0')),
                                   .SizeMB = static_cast<double>(random() % 300) / 7});
        // Maps each record to its name, so after a sort each row's text can be checked against the
        // record it carries.
        nameOf[files.List.GetRowData(row)] = files.List.GetCellText(row, NameColumn);
    }
    std::set<const AudioFileInfo*> chosen;
    QItemSelection selection;
    // Seven rows, among them a block of three and the last two, are selected across every column
    // and given a red name; row 511 then becomes current without changing the selection.
    for (const int row : {3, 4, 5, 250, 511, 998, 999}) {
        selection.select(files.List.model()->index(row, 0), files.List.model()->index(row, FileColumnCount - 1));
        chosen.insert(files.List.GetRowData(row));
        files.List.SetCellTextColor(row, NameColumn, Rgb(200, 0, 0));
    }
    files.List.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    files.List.selectionModel()->setCurrentIndex(files.List.model()->index(511, 0), QItemSelectionModel::NoUpdate);
    const AudioFileInfo* focused = files.List.GetRowData(511);

    const std::vector<std::vector<ColumnSortInfo>> sorts = {
        {{SizeColumn, 1}}, {{SizeColumn, 0}, {NameColumn, 1}}, {{NameColumn, 1}}, {{ModifiedColumn, 0}, {SizeColumn, 1}}};
    // After each sort every row must still pair its record with that record's own name and colour,
    // the selected records must be exactly the chosen ones, and the focused row must still carry
    // the same record.
    for (const auto& keys : sorts) {
        files.List.SortKeys() = keys;
        files.List.SortRows(0, Rows - 1, true);
        SCOPED_TRACE(keys.size() == 1 ? "one key" : "two keys");

        std::set<const AudioFileInfo*> selected;
        for (int row = 0; row < Rows; ++row) {
            const AudioFileInfo* info = files.List.GetRowData(row);
            ASSERT_EQ(files.List.GetCellText(row, NameColumn), nameOf.at(info)) << row;
            const bool red = files.List.model()->index(row, NameColumn).data(Qt::ForegroundRole).isValid();
            ASSERT_EQ(red, chosen.count(info) == 1) << row;
            if (files.List.GetRowState(row) & RowSelected)
                selected.insert(info);
            if (row == 0 && keys.front().Column == NameColumn) {
                ASSERT_EQ(files.List.GetCellText(row, NameColumn), QStringLiteral("file0000.wav"));
            }
            // Under a Size primary key, sizes must run in the key's direction from each row to the
            // next, with ties allowed.
            if (row > 0 && keys.front().Column == SizeColumn) {
                const double previous = files.List.GetRowData(row - 1)->SizeMB;
                ASSERT_TRUE(keys.front().Ascending ? previous <= info->SizeMB : previous >= info->SizeMB) << row;
            }
        }
        EXPECT_EQ(selected, chosen);
        EXPECT_EQ(files.List.GetRowData(files.List.FindNextRow(-1, RowFocused)), focused);
    }
}

// Sizes chosen so that Size(MB) and Name disagree about the order.
void AddScreenshotRows(FileList& files)
{
    files.Add({.Name = "Morning Raga.wav", .SizeMB = 52.31, .SampleRate = 48000});
    files.Add({.Name = "interview-take2.mp3", .Type = "MP3", .SizeMB = 4.07, .SampleRate = 22050, .Channels = 1});
    files.Add({.Name = "notes.txt", .SizeMB = 0.01, .Invalid = true});
    files.Add({.Name = "Zither Solo.mp3", .Type = "MP3", .SizeMB = 7.93});
    files.Add({.Name = "10 Finale.wav", .SizeMB = 31.5});
    files.Add({.Name = "9 Intermezzo.wav", .SizeMB = 18.02, .Channels = 1});
    files.Add({.Name = "Überleitung.mp3", .Type = "MP3", .SizeMB = 3.3, .SampleRate = 32000});
    files.Add({.Name = "field recording, river at dawn.wav", .SizeMB = 101.6, .Channels = 6});
}

// Every cell's text stands out from its shading, under a light palette (the described
// colours) and under a dark one (the same tints of the palette's own base).
class ShadingContrast : public ::testing::TestWithParam<bool> {};

TEST_P(ShadingContrast, EveryTextStandsOutFromItsRow)
{
    const bool dark = GetParam();
    // 1000 pixels of width put every column in view, so every cell can be sampled.
    FileList files({1000, 260}); // every column in view
    if (dark)
        files.List.setPalette(DarkPalette());
    AddScreenshotRows(files);
    files.List.SortKeys() = {{SizeColumn, 1}};
    files.List.SortRows(0, files.List.CountRows(RowAny) - 1, true);
    QCoreApplication::processEvents();
    const QImage image = files.List.viewport()->grab().toImage();
    const QColor base = files.List.palette().color(QPalette::Base);
    for (int row = 0; row < files.List.CountRows(RowAny); ++row) {
        for (int column = 0; column < FileColumnCount; ++column) {
            // Empty cells have no text to measure.
            if (files.List.GetCellText(row, column).isEmpty())
                continue;
            QRect cell = files.List.visualRect(files.List.model()->index(row, column));
            if (column == NameColumn)
                cell.setLeft(cell.left() + 20); // the text, not the icon
            // Trimming two pixels from the sides and one from the top and bottom keeps grid lines
            // and neighbouring cells out of the sample.
            const QImage piece = image.copy(cell.adjusted(2, 1, -2, -1));
            // Each cell's text must reach a contrast of at least 3.0 as TextContrast measures it
            // over the sample.
            EXPECT_GE(TextContrast(piece), 3.0) << "row " << row << " column " << column << " "
                                                << files.List.GetCellText(row, column).toStdString();
            // The shading keeps to the palette's side: light rows on a light base, dark on dark.
            EXPECT_LT(Contrast(MostCommonColour(piece), base), 1.6) << "row " << row << " column " << column;
        }
    }
    // Under the light palette, row 1 carries the odd-row shade and its Size cell the sorted
    // odd-row shade, as the model reports them.
    if (!dark) {
        EXPECT_EQ(files.List.model()->index(1, NameColumn).data(Qt::BackgroundRole).value<QColor>(), Rgb(244, 245, 252));
        EXPECT_EQ(files.List.model()->index(1, SizeColumn).data(Qt::BackgroundRole).value<QColor>(), Rgb(227, 230, 242));
    }
}

INSTANTIATE_TEST_SUITE_P(ReportCtrl, ShadingContrast, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DarkPalette" : "LightPalette"; });

TEST(ReportCtrlScreenshot, ShadedSortedListWithInvalidRowAndHiddenColumn)
{
    FileList files({820, 260});
    ListOwner owner(files.List);
    owner.ShowSortArrows = true;
    files.ShowFileIcons();
    AddScreenshotRows(files);
    files.List.SetHeaderImages(HeaderSortImages());
    files.List.SetHeaderSortable(true);
    files.List.SortKeys() = {{NameColumn, 1}};
    // Modified is hidden so the screenshots show a closed column beside the sorted ones.
    files.List.SetColumnVisible(ModifiedColumn, false);

    // Size ascending, then descending; the arrow must change with the direction.
    const auto arrow = [&] {
        // Pending events are handled first so that the Size section is grabbed after the header
        // has been repainted with its new arrow.
        QCoreApplication::processEvents();
        const QRect heading(files.Header().sectionViewportPosition(SizeColumn), 0, files.Header().sectionSize(SizeColumn),
                            files.Header().height());
        return files.Header().grab(heading).toImage();
    };
    files.ClickHeading(SizeColumn);
    const QImage ascending = arrow();
    // Ascending order puts the smallest size, 0.01, first; descending order below puts 101.6
    // first, shown with two decimals as "101.60".
    EXPECT_EQ(files.ColumnTexts(SizeColumn).first(), QStringLiteral("0.01"));
    // Clicking row 3 puts a selected row into the screenshot.
    files.ClickCell(3, NameColumn);
    files.Screenshot("report-list-sorted");

    files.ClickHeading(SizeColumn);
    const QImage descending = arrow();
    EXPECT_EQ(files.ColumnTexts(SizeColumn).first(), QStringLiteral("101.60"));
    EXPECT_NE(ascending, descending);
    files.Screenshot("report-list-sorted-descending");

    // The unusable file is pink wherever it went.
    const int invalid = static_cast<int>(files.ColumnTexts(NameColumn).indexOf("notes.txt"));
    const QImage image = files.List.grab().toImage();
    EXPECT_EQ(image.pixelColor(BackgroundPoint(files, invalid, PathColumn)), Rgb(255, 225, 241));

    // Every column fitted to its cells: headings wider than their columns end in "...".
    QTest::keyClick(&files.List, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    files.Screenshot("report-list-fitted");
}

} // namespace
