// In-place editing of the file list: opening by program and by click, the preselection,
// the editor's keys, what commits and what drops an edit, and the owner's reports.
#include "FileList.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Five named rows with editing as the main window sets it up.
struct EditedList {
    // Members are built in declaration order, so files exists before owner is constructed on its
    // List. With the default five rows the names run from track0.wav to track4.wav, and only the
    // Name column is registered for editing.
    explicit EditedList(int rows = 5, QSize size = {760, 320}) : files(size), owner(files.List)
    {
        for (int row = 0; row < rows; ++row)
            files.Add({.Name = QStringLiteral("track%1.wav").arg(row)});
        files.List.SetEditingAllowed(true);
        files.List.AddEditColumn(NameColumn);
    }

    // The pointer from CellEditor is dereferenced without a check, so Editor is only usable once
    // an edit has opened. EditorShown tests for null first.
    QLineEdit& Editor() { return *files.List.CellEditor(); }
    bool EditorShown() { return files.List.CellEditor() && files.List.CellEditor()->isVisible(); }
    void Type(const QString& text)
    {
        // Selecting everything first makes the typed text replace the whole name, not just the
        // preselected stem.
        Editor().selectAll();
        QTest::keyClicks(&Editor(), text);
    }

    FileList files;
    ListOwner owner;
};

TEST(ReportEditing, OffersTheNameWithoutItsExtension)
{
    // Each pair is a name and the part of it expected to be preselected. "Song.Live.mp3" selects
    // "Song.Live" with the cursor at 9, only the last dot counts, and the extension match ignores
    // case. "README" selects all six characters. ".hidden" selects nothing and leaves the cursor
    // at 0.
    const std::pair<const char*, const char*> cases[] = {
        {"Song.Live.mp3", "Song.Live"}, {"README", "README"}, {"take1.WAV", "take1"}, {".hidden", ""}};
    EditedList edit;
    for (const auto& [name, offered] : cases) {
        edit.files.List.SetCellText(2, NameColumn, name);
        // The same row is edited for every case, so each pass must close its edit before the next
        // SetCellText.
        ASSERT_TRUE(edit.files.List.BeginCellEdit(2, NameColumn));
        EXPECT_TRUE(edit.EditorShown());
        EXPECT_EQ(edit.Editor().text(), QString(name));
        EXPECT_EQ(edit.Editor().selectedText(), QString(offered));
        EXPECT_EQ(edit.Editor().cursorPosition(), static_cast<int>(std::strlen(offered))) << name;
        EXPECT_EQ(edit.files.List.PreEditText(), QString(name));
        EXPECT_TRUE(edit.files.List.visualRect(edit.files.List.model()->index(2, NameColumn))
                        .contains(edit.Editor().geometry().center()));
        // Opening the editor leaves row 2 as the only selected row, and it holds the focus.
        EXPECT_EQ(edit.files.List.GetRowState(2), RowSelected | RowFocused | RowUnchecked);
        EXPECT_EQ(edit.files.List.CountRows(RowSelected), 1);
        // Committing text that was never changed returns false. The empty Changes list checked
        // below confirms that none of the four passes reported anything.
        EXPECT_FALSE(edit.files.List.FinishCellEdit(true));
    }
    EXPECT_TRUE(edit.owner.Changes.empty());
    // Row 5 is one past the last of five rows, and FileColumnCount is one past the last column, so
    // both edits are refused.
    EXPECT_FALSE(edit.files.List.BeginCellEdit(5, NameColumn));
    EXPECT_FALSE(edit.files.List.BeginCellEdit(0, FileColumnCount));
}

TEST(ReportEditing, EditorTakesTheHeadingsAlignment)
{
    EditedList edit;
    edit.files.List.BeginCellEdit(1, SizeColumn);
    // The Size heading is right-aligned, and the editor copies that alignment.
    EXPECT_EQ(edit.Editor().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_TRUE(edit.files.List.PreEditText().isEmpty()) << "only the Name column keeps its text";
    // A second BeginCellEdit is called while the Size edit is still open, and the editor takes the
    // Path heading's alignment.
    edit.files.List.BeginCellEdit(1, PathColumn);
    EXPECT_EQ(edit.Editor().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    edit.files.List.FinishCellEdit(false);
    edit.files.List.setHeaderHidden(true);
    // With the header hidden there is no heading to copy, so the editor falls back to left
    // alignment.
    edit.files.List.BeginCellEdit(1, SizeColumn);
    EXPECT_EQ(edit.Editor().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
}

// One row of the key table. The Name column is always editable, and EditColumns adds more editable
// columns on top of it.
struct KeyCase {
    const char* Name;
    std::vector<int> EditColumns;
    int Row;
    const char* Typed; // null: leave the text as it is
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    int Reports;              // cell-changed reports
    int NextRow, NextColumn;  // the cell edited afterwards, -1 for none
};

class EditorKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(EditorKeys, FinishAndMove)
{
    const KeyCase& c = GetParam();
    EditedList edit;
    for (const int column : c.EditColumns)
        edit.files.List.AddEditColumn(column);
    // The text is captured before editing so the no-report cases can show that the cell was left
    // untouched.
    const QString before = edit.files.List.GetCellText(c.Row, NameColumn);
    ASSERT_TRUE(edit.files.List.BeginCellEdit(c.Row, NameColumn));
    if (c.Typed)
        edit.Type(c.Typed);
    QTest::keyClick(&edit.Editor(), c.Key, c.Modifiers);

    ASSERT_EQ(static_cast<int>(edit.owner.Changes.size()), c.Reports);
    const QString after = edit.files.List.GetCellText(c.Row, NameColumn);
    // Every case with one report types a name, so Typed is never null here.
    if (c.Reports == 1) {
        EXPECT_EQ(edit.owner.Changes[0].Row, c.Row);
        EXPECT_EQ(edit.owner.Changes[0].Column, NameColumn);
        EXPECT_EQ(after, QString(c.Typed));
    } else {
        EXPECT_EQ(after, before);
    }
    // An editor is expected to remain open only when the key moves the edit to another cell.
    EXPECT_EQ(edit.files.List.IsCellEditing(), c.NextRow >= 0);
    EXPECT_EQ(edit.EditorShown(), c.NextRow >= 0);
    if (c.NextRow >= 0) {
        EXPECT_EQ(edit.files.List.GetRowState(c.NextRow) & RowFocused, RowFocused);
        EXPECT_EQ(edit.Editor().text(), edit.files.List.GetCellText(c.NextRow, c.NextColumn));
        EXPECT_TRUE(edit.files.List.visualRect(edit.files.List.model()->index(c.NextRow, c.NextColumn))
                        .contains(edit.Editor().geometry().center()));
    }
}

// For Shift+Tab, the editable columns are Name, Type and Size in that order, so moving back from
// Name wraps to Size. Tab with only Name editable commits the text and reopens the same cell. Down
// from row 4 wraps to row 0 and reports nothing because the text is unchanged. The keypad Enter
// needs Qt::KeypadModifier to arrive as it would from a keypad.
INSTANTIATE_TEST_SUITE_P(ReportEditing, EditorKeys, ::testing::Values(
    KeyCase{"EnterUnchangedSendsNothing", {}, 1, nullptr, Qt::Key_Return, {}, 0, -1, -1},
    KeyCase{"EnterCommits", {}, 1, "renamed.wav", Qt::Key_Enter, Qt::KeypadModifier, 1, -1, -1},
    KeyCase{"EscapeDrops", {}, 1, "renamed.wav", Qt::Key_Escape, {}, 0, -1, -1},
    KeyCase{"TabMovesToTheNextEditableColumn", {TypeColumn}, 1, "renamed.wav", Qt::Key_Tab, {}, 1, 1, TypeColumn},
    KeyCase{"ShiftTabWrapsBackwards", {TypeColumn, SizeColumn}, 1, "renamed.wav", Qt::Key_Backtab,
            Qt::ShiftModifier, 1, 1, SizeColumn},
    KeyCase{"TabWithOneColumnReopensTheCell", {}, 3, "renamed.wav", Qt::Key_Tab, {}, 1, 3, NameColumn},
    KeyCase{"UpFromTheFirstRowGoesToTheLast", {}, 0, "renamed.wav", Qt::Key_Up, {}, 1, 4, NameColumn},
    KeyCase{"DownFromTheLastRowGoesToTheFirst", {}, 4, nullptr, Qt::Key_Down, {}, 0, 0, NameColumn},
    KeyCase{"UpMovesOneRow", {}, 2, "renamed.wav", Qt::Key_Up, {}, 1, 1, NameColumn}),
    [](const auto& info) { return std::string(info.param.Name); });

// Keys the editor has no use for go nowhere else: the list keeps its selection on the
// edited row, so Enter renames the file the status bar describes.
class KeysTheEditorLeaves : public ::testing::TestWithParam<std::pair<Qt::Key, Qt::KeyboardModifiers>> {};

TEST_P(KeysTheEditorLeaves, NeverReachTheList)
{
    const auto [key, modifiers] = GetParam();
    // Forty rows give the Page keys and Shift+Page somewhere to move if they ever reached the
    // list.
    EditedList edit(40);
    ASSERT_TRUE(edit.files.List.BeginCellEdit(1, NameColumn));
    edit.Type("renamed.wav");
    QTest::keyClick(&edit.Editor(), key, modifiers);

    EXPECT_TRUE(edit.EditorShown());
    EXPECT_EQ(edit.files.List.GetRowState(1), RowSelected | RowFocused | RowUnchecked);
    EXPECT_EQ(edit.files.List.CountRows(RowSelected), 1);
    // Return still commits afterwards. The report's Selected list shows that the list's selection
    // never left row 1.
    QTest::keyClick(&edit.Editor(), Qt::Key_Return);
    ASSERT_EQ(edit.owner.Changes.size(), 1u);
    EXPECT_EQ(edit.owner.Changes[0].Row, 1);
    EXPECT_EQ(edit.owner.Changes[0].Selected, std::vector<int>{1});
    EXPECT_EQ(edit.files.List.GetCellText(1, NameColumn), QStringLiteral("renamed.wav"));
}

INSTANTIATE_TEST_SUITE_P(ReportEditing, KeysTheEditorLeaves, ::testing::Values(
    std::pair{Qt::Key_PageDown, Qt::KeyboardModifiers{}}, std::pair{Qt::Key_PageUp, Qt::KeyboardModifiers{}},
    std::pair{Qt::Key_PageDown, Qt::KeyboardModifiers{Qt::ShiftModifier}},
    std::pair{Qt::Key_Space, Qt::KeyboardModifiers{Qt::ControlModifier}}));

// Act runs against an open edit of row 1 that has already had "renamed.wav" typed into it. Commits
// says whether that text must end up in the list and in one report.
struct ActionCase {
    const char* Name;
    bool Commits;
    std::function<void(EditedList&)> Act;
};

class ListActions : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ListActions, CommitOrDropTheEdit)
{
    const ActionCase& c = GetParam();
    EditedList edit(40);
    // Sort keys and a sortable header give the heading click in the table below an effect on the
    // list.
    edit.files.List.SortKeys() = {{SizeColumn, 1}};
    edit.files.List.SetHeaderSortable(true);
    ASSERT_TRUE(edit.files.List.BeginCellEdit(1, NameColumn));
    edit.Type("renamed.wav");

    c.Act(edit);
    EXPECT_FALSE(edit.files.List.IsCellEditing());
    EXPECT_FALSE(edit.EditorShown());
    ASSERT_EQ(edit.owner.Changes.size(), c.Commits ? 1u : 0u);
    if (c.Commits) {
        EXPECT_EQ(edit.owner.Changes[0].Text, QStringLiteral("renamed.wav"));
    }
    // The typed name can only appear in the column through a commit.
    EXPECT_EQ(edit.files.ColumnTexts(NameColumn).contains("renamed.wav"), c.Commits);
}

// Sends a single downward wheel notch (-120 in y) straight to the viewport at (100, 100),
// bypassing any mouse movement.
void Wheel(EditedList& edit)
{
    QWidget* viewport = edit.files.List.viewport();
    const QPointF at(100, 100);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
}

// Changes to other cells, rows or columns, a heading click, a right click, and forbidding editing
// all commit the pending text. Deleting the edited row, deleting rows by state, scrolling, and
// dragging a column divider all drop it. Row 7 and row 3 are different rows from the edited row 1.
INSTANTIATE_TEST_SUITE_P(ReportEditing, ListActions, ::testing::Values(
    ActionCase{"SetCellText", true, [](EditedList& e) { e.files.List.SetCellText(7, PathColumn, "/tmp/"); }},
    ActionCase{"SetCellNumber", true, [](EditedList& e) { e.files.List.SetCellNumber(7, SizeColumn, 1, 2); }},
    ActionCase{"InsertRow", true, [](EditedList& e) { e.files.List.InsertRow(0); }},
    ActionCase{"AddColumn", true, [](EditedList& e) { e.files.List.AddColumn(FileColumnCount, "Album", Qt::AlignLeft, 60); }},
    ActionCase{"HeaderClick", true, [](EditedList& e) { e.files.ClickHeading(NameColumn); }},
    ActionCase{"RightClick", true,
               [](EditedList& e) { QTest::mouseClick(e.files.List.viewport(), Qt::RightButton, {}, e.files.CellCentre(4, 1)); }},
    ActionCase{"DeleteAnotherRow", true, [](EditedList& e) { e.files.List.DeleteRow(3, false); }},
    ActionCase{"EditingForbidden", true, [](EditedList& e) { e.files.List.SetEditingAllowed(false); }},
    ActionCase{"DeleteTheEditedRow", false, [](EditedList& e) { e.files.List.DeleteRow(1, true); }},
    ActionCase{"DeleteRows", false, [](EditedList& e) { e.files.List.DeleteRows(RowUnselected); }},
    ActionCase{"Wheel", false, Wheel},
    ActionCase{"VerticalScroll", false, [](EditedList& e) { e.files.List.verticalScrollBar()->setValue(5); }},
    ActionCase{"HorizontalScroll", false, [](EditedList& e) { e.files.List.horizontalScrollBar()->setValue(30); }},
    ActionCase{"DividerDrag", false, [](EditedList& e) {
        // Takes the last pixel of the Path section in header viewport coordinates. Pressing there
        // and releasing 10 pixels to the right drags that divider.
        const int divider = e.files.Header().sectionViewportPosition(PathColumn) + e.files.Header().sectionSize(PathColumn) - 1;
        QTest::mousePress(e.files.Header().viewport(), Qt::LeftButton, {}, {divider, 5});
        QTest::mouseRelease(e.files.Header().viewport(), Qt::LeftButton, {}, {divider + 10, 5});
    }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ReportEditing, ClickingAnotherRowCommitsBeforeSelectingIt)
{
    EditedList edit;
    edit.files.List.BeginCellEdit(1, NameColumn);
    edit.Type("renamed.wav");
    // The click lands on row 3 while row 1 is still being edited.
    edit.files.ClickCell(3, PathColumn);

    ASSERT_EQ(edit.owner.Changes.size(), 1u);
    EXPECT_EQ(edit.owner.Changes[0].Text, QStringLiteral("renamed.wav"));
    // The commit is reported before the click changes the selection, so the report still lists row
    // 1 as selected.
    EXPECT_EQ(edit.owner.Changes[0].Selected, std::vector<int>{1}) << "row 3 not yet selected";
    EXPECT_EQ(edit.files.List.GetCellText(1, NameColumn), QStringLiteral("renamed.wav"));
    EXPECT_EQ(edit.files.List.GetRowState(3), RowSelected | RowFocused | RowUnchecked);
    EXPECT_EQ(edit.files.List.CountRows(RowSelected), 1);
    EXPECT_FALSE(edit.files.List.IsCellEditing()) << "a click that ends an edit opens none";
}

// On a row that is not yet selected, the first click only selects it. A second click on the same
// cell opens an editor only when editing is allowed and the column is editable. Each case uses a
// fresh list.
TEST(ReportEditing, FirstClickSelectsSecondOpens)
{
    struct Case {
        const char* Name;
        bool Allowed;
        int Column;
        bool Opens;
    };
    const Case cases[] = {{"NameCell", true, NameColumn, true},
                          {"ColumnNotEditable", true, PathColumn, false},
                          {"EditingNotAllowed", false, NameColumn, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EditedList edit;
        edit.files.List.SetEditingAllowed(c.Allowed);
        edit.files.ClickCell(2, c.Column);
        EXPECT_EQ(edit.files.List.GetRowState(2), RowSelected | RowFocused | RowUnchecked);
        EXPECT_FALSE(edit.files.List.IsCellEditing());
        edit.files.ClickCell(2, c.Column);
        EXPECT_EQ(edit.files.List.IsCellEditing(), c.Opens);
        EXPECT_EQ(edit.EditorShown(), c.Opens);
    }

    // A row that is selected while another has the focus opens nothing.
    EditedList edit;
    edit.files.ClickCell(1, NameColumn);
    // Ctrl+click moves the focus to row 3 but keeps row 1 selected, as the assertion below
    // confirms.
    edit.files.ClickCell(3, NameColumn, Qt::ControlModifier);
    ASSERT_EQ(edit.files.List.GetRowState(1), RowSelected | RowUnfocused | RowUnchecked);
    edit.files.ClickCell(1, NameColumn);
    EXPECT_FALSE(edit.files.List.IsCellEditing());
}

TEST(ReportEditing, OwnerPuttingThePreEditTextBackEndsTheEditQuietly)
{
    EditedList edit;
    // The handler runs inside FinishCellEdit. Writing PreEditText back to the cell ends the edit
    // there and then, yet FinishCellEdit still returns true and the report still carries the typed
    // name.
    edit.owner.OnCellChanged = [&edit](const ReportCellChangedEvent& changed) {
        // A refused rename: the owner puts the old name back.
        EXPECT_TRUE(edit.files.List.SetCellText(changed.Row, changed.Column, edit.files.List.PreEditText()));
        EXPECT_FALSE(edit.files.List.IsCellEditing());
    };
    edit.files.List.BeginCellEdit(2, NameColumn);
    edit.Type("taken.wav");
    EXPECT_TRUE(edit.files.List.FinishCellEdit(true));

    ASSERT_EQ(edit.owner.Changes.size(), 1u);
    EXPECT_EQ(edit.owner.Changes[0].Text, QStringLiteral("taken.wav"));
    EXPECT_EQ(edit.files.List.GetCellText(2, NameColumn), QStringLiteral("track2.wav"));
    EXPECT_FALSE(edit.files.List.IsCellEditing());
    EXPECT_FALSE(edit.EditorShown());
}

TEST(ReportEditing, SpaceIsSwallowedUnlessACellIsEdited)
{
    // The watcher counts Space presses that the list lets propagate to its parent.
    struct KeyWatcher : QWidget {
        int Spaces = 0;
        void keyPressEvent(QKeyEvent* event) override { Spaces += event->key() == Qt::Key_Space ? 1 : 0; }
    } parent;
    EditedList edit;
    edit.files.List.setParent(&parent);
    parent.resize(760, 320);
    parent.show();
    edit.files.List.show();
    // Row 2 becomes current without being selected, so any selection change below could only come
    // from the Space keys.
    edit.files.List.selectionModel()->setCurrentIndex(edit.files.List.model()->index(2, 0), QItemSelectionModel::NoUpdate);

    QTest::keyClick(&edit.files.List, Qt::Key_Space);
    QTest::keyClick(&edit.files.List, Qt::Key_Space, Qt::ControlModifier);
    // Neither Space nor Ctrl+Space selects row 2 or passes the key on to the parent.
    EXPECT_EQ(edit.files.List.CountRows(RowSelected), 0);
    EXPECT_EQ(parent.Spaces, 0);

    edit.files.List.BeginCellEdit(2, NameColumn);
    QTest::keyClick(&edit.Editor(), Qt::Key_Space);
    // Space replaces the preselected stem "track2", leaving " .wav".
    EXPECT_EQ(edit.Editor().text(), QStringLiteral(" .wav"));
}

TEST(ReportEditing, ScrollColumnIntoView)
{
    struct Case {
        int Start;
        int Column;
        bool PartialOK;
        int Scroll;
    };
    // Columns from x = 0: Name 0-150, Path 150-300, Type 300-365, Size 365-450,
    // Last Modified 450-570, Duration 570-658, Frequency 658-754, Channel 754-842.
    EditedList edit(5, {300, 200});
    // The client width is the viewport width of a 300-pixel-wide list. The expected scroll
    // positions are derived from the column edges listed above.
    const int client = edit.files.List.viewport()->width();
    // Type spans 300 to 365, so it is scrolled until 365 meets the client's right edge. At 400,
    // Path (150 to 300) lies to the left of the view, so it scrolls to 150. At 200, Path is partly
    // visible (200 to 300), and with PartialOK that is enough, so the position does not change.
    const Case cases[] = {
        {0, NameColumn, false, 0},
        {0, TypeColumn, false, 365 - client},  // its right edge to the client's
        {0, ChannelColumn, false, 842 - client},
        {0, ModifiedColumn, true, 570 - client}, // not shown at all
        {400, PathColumn, false, 150},         // left of the view: its left edge to the left
        {0, PathColumn, true, 0},              // partly shown is enough
        {200, PathColumn, true, 200},
    };
    for (const Case& c : cases) {
        edit.files.List.horizontalScrollBar()->setValue(c.Start);
        ASSERT_EQ(edit.files.List.horizontalScrollBar()->value(), c.Start);
        edit.files.List.ScrollColumnIntoView(c.Column, c.PartialOK);
        EXPECT_EQ(edit.files.List.horizontalScrollBar()->value(), c.Scroll)
            << "from " << c.Start << " to column " << c.Column << (c.PartialOK ? " partly" : "");
    }
}

TEST(ReportEditingScreenshot, NameBeingEdited)
{
    EditedList edit(5, {760, 200});
    edit.files.ShowFileIcons();
    // Opening row 3 while row 2 is being edited, and then moving to Size on row 3, leaves one edit
    // open in the screenshots.
    edit.files.List.BeginCellEdit(2, NameColumn);
    edit.files.List.SetCellText(3, NameColumn, "Song.Live.mp3");
    edit.files.List.BeginCellEdit(3, NameColumn);
    edit.files.Screenshot("report-list-editing");
    edit.files.List.BeginCellEdit(3, SizeColumn);
    edit.files.Screenshot("report-list-editing-size");
    EXPECT_TRUE(edit.files.List.IsCellEditing());
}

} // namespace
