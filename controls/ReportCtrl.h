#pragma once

#include "EventNumbers.h"
#include "ReportModel.h"

#include <QEvent>
#include <QItemSelection>
#include <QPointer>
#include <QTreeView>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class CReportCtrl;
class QLineEdit;
class QMenu;
class ReportHeader;

// CReportCtrl, the main window's file list: a report-style list that keeps a record per
// row, sorts by up to six header keys, shades its rows, hides columns from a header
// menu, paints hints into an empty list and edits cells in place.
//
// How a report list view's pieces sit on Qt's model/view:
// - Items and sub-items are the cells of ReportModel, which holds one RowRecord per row
//   in a vector (texts, image indexes, colours, the owner's AudioFileInfo). A sort
//   permutes that vector once; the view paints only the rows on screen.
// - The view is this QTreeView (flat, uniform row heights). The row states "selected"
//   and "focused" are its selection model's selection and current index, so they follow
//   their rows through a sort as persistent indexes. "Checked" lives in the record.
// - The header is ReportHeader. Its button style is "sections clickable"; header images
//   are painted right of the heading. A hidden column is a hidden header section: width
//   0, moved to the front of the display order, with no divider to drag.
// - Image lists are lists of icons, addressed by image index.
// - The window messages to the owner are events of the same numbers:
//   WM_REPORT_RESORTED is posted (the owner sees it once the event loop runs),
//   WM_REPORT_CELL_CHANGED is sent (the owner handles it before the edit finishes).
// - A right click (the list view's NM_RCLICK) is the signal RightClicked; double clicks
//   and selection changes are the view's own signals.
//
// GUI thread only: no member is locked. A worker that fills the list (the loader) hands
// its records to the GUI thread and lets it call these operations; it should hand them
// over in batches, since every turn of the event loop after new rows repaints the rows
// on screen. ListBusy is the one piece of state other threads read.

// One sort key. Stored as is, 8 bytes, in the saved layout.
struct ColumnSortInfo {
    std::int32_t Column = 0;
    std::int32_t Ascending = 1; // 1 ascending, 0 descending
    friend bool operator==(const ColumnSortInfo&, const ColumnSortInfo&) = default;
};
static_assert(sizeof(ColumnSortInfo) == 8);

// A header click keeps this many keys at most.
inline constexpr std::size_t MaxSortKeys = 6;

// Per column, in column-index order.
struct ColumnState {
    bool Shown = true;
    std::int32_t SavedWidth = 0;     // the width to restore; set when the column is hidden
    std::int32_t SavedPosition = -1; // bound for the display position when shown again
};

// Row-state flags. GetRowState gives one of each pair; a row matches a mask holding
// RowAny, or holding only flags of its state. A mask of 0 matches nothing.
enum RowStateFlag : std::uint32_t {
    RowAny = 0x01,
    RowSelected = 0x02,
    RowUnselected = 0x04,
    RowChecked = 0x08,
    RowUnchecked = 0x10,
    RowFocused = 0x20,
    RowUnfocused = 0x40,
};

// Set while SortRows runs; the main window ignores selection changes meanwhile, and the
// loader's Cancel sets it to stop the loader.
inline std::atomic<std::int32_t> ListBusy{0};

// Posted to the notify window after every sort that had keys.
class ReportResortedEvent final : public QEvent {
public:
    ReportResortedEvent(int column, bool ascending)
        : QEvent(static_cast<Type>(WM_REPORT_RESORTED)), Column(column), Ascending(ascending) {}
    const int Column;    // primary sort column
    const bool Ascending;
};

// Sent to the notify window when an in-place edit changed a cell's text; the cell
// already shows the new text.
class ReportCellChangedEvent final : public QEvent {
public:
    ReportCellChangedEvent(int row, int column, CReportCtrl* list)
        : QEvent(static_cast<Type>(WM_REPORT_CELL_CHANGED)), Row(row), Column(column), List(list) {}
    const int Row;
    const int Column;
    CReportCtrl* const List;
};

class CReportCtrl : public QTreeView {
    Q_OBJECT
public:
    explicit CReportCtrl(QWidget* parent = nullptr);
    ~CReportCtrl() override;

    // Setup, in the order the main window uses it.
    void SetNotifyWindow(QObject* window);
    // format: Qt::AlignLeft, Qt::AlignRight or Qt::AlignHCenter, for heading and cells.
    // Returns the new column index (index is clamped to the end), or -1.
    int AddColumn(int index, const QString& heading, Qt::Alignment format, int width, ColumnTraits traits = {});
    bool DeleteColumn(int column);
    ImageList SetRowIcons(const ImageList& images);    // returns the previous list
    ImageList SetHeaderImages(const ImageList& images); // returns the previous list
    bool SetHeaderSortable(bool enable);
    std::vector<ColumnSortInfo>& SortKeys() { return sortKeys_; } // primary first
    const std::vector<ColumnSortInfo>& SortKeys() const { return sortKeys_; }
    bool SetColumnVisible(int column, bool show);
    void SetEmptyHints(bool enable) { hintsEnabled_ = enable; viewport()->update(); }
    void SetEditingAllowed(bool allow);
    bool AddEditColumn(int column);
    void ApplyExplorerTheme();

    // Rows and cells. Out-of-range rows are refused without effect.
    int InsertRow(int index, const QString& text = {}, int image = -1, AudioFileInfo* data = nullptr);
    AudioFileInfo* GetRowData(int row) const;
    bool SetRowData(int row, AudioFileInfo* data);
    bool DeleteRow(int row, bool selectNext);
    int DeleteRows(std::uint32_t stateMask);
    bool SetCellText(int row, int column, const QString& text);
    QString GetCellText(int row, int column) const;
    // decimals >= 0: fixed decimals; negative: up to six, without trailing zeros or point.
    bool SetCellNumber(int row, int column, double value, int decimals);
    bool SetCellImage(int row, int column, int image);
    // An invalid colour means the palette's; row or column out of range means all of them.
    // redraw repaints the list now rather than with the next event loop turn.
    void SetCellTextColor(int row, int column, const QColor& color, bool redraw = false);
    void SetCellBackColor(int row, int column, const QColor& color, bool redraw = false);
    void ApplyRowShading(bool highlightSortColumn);
    void SortRows(int first, int last, bool highlightSortColumn);

    // Queries.
    int ColumnCount() const;
    std::uint32_t GetRowState(int row) const; // 0 for a row out of range
    int CountRows(std::uint32_t stateMask) const;
    int FindNextRow(int start, std::uint32_t stateMask) const;
    int SetRowStates(std::uint32_t stateMask, std::uint32_t states);
    bool SetHeaderSortImage(int column, int image, bool imageOnLeft = false);

    // Columns: hiding, widths, the header menu.
    bool IsColumnShown(int column) const;
    std::optional<ColumnState> GetColumnState(int column) const;
    // Every width change goes through here; hidden columns refuse it.
    bool SetColumnWidth(int column, int width);
    void AutoFitColumn(int column, bool includeHeader); // column -1: every column
    // The header's menu, built as a right click on the header shows it. The caller owns it.
    QMenu* BuildHeaderMenu();

    // In-place editing.
    bool IsCellEditing() const;
    bool BeginCellEdit(int row, int column);
    bool FinishCellEdit(bool commit);
    QString PreEditText() const { return preEditText_; }
    void ScrollColumnIntoView(int column, bool partialOK);
    QLineEdit* CellEditor() const { return cellEditor_; } // null until the first edit

    // The millisecond tick that picks the hint; tests set their own, none restores the clock.
    void SetTickSource(std::function<std::uint32_t()> tick);

signals:
    // A right button click in the list: the row under the pointer, or -1.
    void RightClicked(int row, const QPoint& globalPos);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnHeaderClicked(int column);
    void OnSectionMoved(int logical, int oldVisual, int newVisual);
    void SortRange(int first, int last);
    void SetCellColor(int row, int column, const QColor& color, bool back, bool redraw);
    bool IsSelected(int row) const;
    void AppendRow(QItemSelection& selection, int row, int lastColumn) const;
    int FocusedRow() const;
    void ClickInList(QMouseEvent* event, bool doubleClick);
    void PaintHint();
    QString HintText() const;
    void ApplyDisplayOrder(const std::vector<int>& order);
    bool EditorKey(QKeyEvent* event);
    void TabToColumn(bool backwards);
    void MoveEditRow(bool up);
    void PlaceEditor();

    ReportModel* model_;
    ReportHeader* header_;
    QPointer<QObject> notifyWindow_;
    std::vector<ColumnSortInfo> sortKeys_;
    std::vector<ColumnState> columnStates_;
    bool hintsEnabled_ = false;
    std::function<std::uint32_t()> tick_;
    bool arranging_ = false; // our own section moves, not the user's

    std::vector<int> editColumns_;
    bool editingAllowed_ = false;
    int editRow_ = -1;
    int editColumn_ = -1;
    QLineEdit* cellEditor_ = nullptr;
    Qt::Alignment editorAlignment_;
    QString preEditText_;
};
