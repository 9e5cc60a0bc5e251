// Rows, cells, row states, sorting, shading and the list's mouse and keys. Column
// visibility and hints are in ReportColumns.cpp, in-place editing in ReportEditing.cpp.
#include "ReportCtrl.h"

#include "ReportHeader.h"
#include "Tick.h"
#include "VisualStyle.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QStyledItemDelegate>

#include <algorithm>
#include <array>
#include <charconv>
#include <numeric>

namespace {

// Row background colours that ApplyRowShading picks: InvalidRow for a row whose AudioFileInfo is
// marked Invalid, otherwise OddRow or EvenRow by row index, and the Sorted variant in the primary
// sort column when highlighting is on.
const QColor InvalidRow(255, 225, 241);
const QColor OddRow(244, 245, 252);
const QColor OddRowSorted(227, 230, 242);
const QColor EvenRow(255, 255, 255);
const QColor EvenRowSorted(241, 242, 247);

// A mask of 0 matches nothing and any mask with RowAny matches every row. Otherwise every mask bit
// must be in the state. For example, a Selected|Unchecked|Unfocused row fails the mask
// RowSelected|RowChecked, and a mask holding both flags of one pair can never match.
bool Matches(std::uint32_t state, std::uint32_t mask)
{
    if (mask == 0)
        return false;
    return (mask & RowAny) != 0 || (state & mask) == mask;
}

// Three-way result from operator< alone: -1, 1, or 0 when neither is less.
template <typename T>
int Order(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// UTF-16 code units in code point order: the units of a surrogate pair (a code point
// above U+FFFF) go after U+E000 ... U+FFFF.
std::uint32_t CodePointOrder(QChar unit)
{
    const std::uint32_t u = unit.unicode();
    // Code units below U+D800 keep their value, U+E000...U+FFFF move down by 0x800 (U+FFFF becomes
    // 0xF7FF), and surrogates move up by 0x2000 (U+D800 becomes 0xF800), so they sort above every
    // other unit.
    return u < 0xD800 ? u : u >= 0xE000 ? u - 0x800 : u + 0x2000;
}

// Code point order, which is the unsigned byte order of UTF-8: upper-case ASCII before
// lower-case, digits before both, and "10.wav" before "9.wav".
int CompareText(QStringView a, QStringView b)
{
    // The first differing unit decides. If one text is a prefix of the other, the shorter comes
    // first: "ab" against "abc" gives Order(2, 3) = -1. Equal texts give 0.
    const auto [atA, atB] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (atA == a.end() || atB == b.end())
        return Order(a.size(), b.size());
    return Order(CodePointOrder(*atA), CodePointOrder(*atB));
}

// compare(rowA, rowB) of the sort: the primary key, then each further key on a tie. Every
// key follows the primary key's direction, which the caller applies. Texts are compared
// where they are; a column named again later in the keys decides nothing new.
class RowComparer {
public:
    // Keys naming a column the model doesn't have are dropped, and only the first key for a column
    // is kept. Each key's Ascending is ignored here, and the kind of comparison comes from the
    // column's traits.
    RowComparer(const ReportModel& model, const std::vector<ColumnSortInfo>& keys) : model_(model)
    {
        for (const ColumnSortInfo& key : keys) {
            if (!model.IsColumn(key.Column))
                continue;
            const bool repeated = std::any_of(keys_.begin(), keys_.end(),
                                              [&key](const Key& k) { return k.Column == key.Column; });
            if (!repeated)
                keys_.push_back({key.Column, model.ColumnAt(key.Column).Traits.Sort});
        }
    }

    // A result of 0 means a tie on every key, which is also what an empty key list gives.
    int operator()(int rowA, int rowB) const
    {
        for (const Key& key : keys_) {
            if (const int result = Compare(key, rowA, rowB); result != 0)
                return result;
        }
        return 0;
    }

private:
    struct Key {
        int Column;
        SortKind Sort;
    };

    // A row without UserData compares as a default-constructed AudioFileInfo, one static object
    // shared by all such rows.
    const AudioFileInfo& Info(int row) const
    {
        static const AudioFileInfo none;
        const AudioFileInfo* info = model_.Record(row).UserData;
        return info ? *info : none;
    }

    int Compare(const Key& key, int rowA, int rowB) const
    {
        // The numeric kinds compare AudioFileInfo fields. SortKind::Text, and any value not named
        // in the switch, falls through to the cell text of that key's column.
        switch (key.Sort) {
        case SortKind::SizeMB:
            return Order(Info(rowA).SizeMB, Info(rowB).SizeMB);
        case SortKind::SampleRate:
            return Order(Info(rowA).SampleRate, Info(rowB).SampleRate);
        case SortKind::Channels:
            return Order(Info(rowA).Channels, Info(rowB).Channels);
        case SortKind::Track:
            return Order(Info(rowA).Track, Info(rowB).Track);
        case SortKind::Year:
            return Order(Info(rowA).Year, Info(rowB).Year);
        case SortKind::Text:
            break;
        }
        // Relies on every row's Texts having one slot per column, as InsertRow and column
        // insertion size them.
        return CompareText(model_.Record(rowA).Texts[key.Column], model_.Record(rowB).Texts[key.Column]);
    }

    const ReportModel& model_;
    std::vector<Key> keys_;
};

// Quicksort over row indexes with the pivot taken once from the middle. Rows that compare
// equal on every key end where this partitioning leaves them. The smaller part is sorted
// first by recursion and the larger one by the loop, which bounds the depth without
// changing the result: the two parts are sorted independently.
void QuickSort(std::vector<int>& rows, int lo, int hi, bool ascending, const RowComparer& compare)
{
    // Multiplying by -1 reverses the order for a descending sort and leaves ties at 0.
    const int sign = ascending ? 1 : -1;
    while (lo < hi) {
        // The pivot is a row index taken before any swap. It is compared by its row, so later
        // swaps inside the range don't change it.
        const int pivot = rows[static_cast<std::size_t>((lo + hi) / 2)];
        int i = lo;
        int j = hi;
        do {
            while (sign * compare(rows[static_cast<std::size_t>(i)], pivot) < 0)
                ++i;
            while (sign * compare(rows[static_cast<std::size_t>(j)], pivot) > 0)
                --j;
            if (i <= j) {
                // When the scans meet on one element (i == j), nothing is swapped, but both step
                // past it, so that element, equal to the pivot, belongs to neither part.
                if (i < j)
                    std::swap(rows[static_cast<std::size_t>(i)], rows[static_cast<std::size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        // After partitioning, [lo, j] and [i, hi] remain and anything between them already sits in
        // place. For example, lo=0, hi=9, j=2, i=4: the three-row part 0..2 is recursed on and the
        // loop continues with 4..9.
        if (j - lo < hi - i) {
            QuickSort(rows, lo, j, ascending, compare);
            lo = i;
        } else {
            QuickSort(rows, i, hi, ascending, compare);
            hi = j;
        }
    }
}

// Rows with some air above and below the text, as the desktop's own lists have, so that
// a framed editor fits over a cell.
class RowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The height becomes at least the font's line height plus 6 pixels. A taller base hint,
        // such as one set by an icon, stands.
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), option.fontMetrics.height() + 6));
        return size;
    }
};

} // namespace

// tick_ starts as GetTickCount until SetTickSource replaces it. The model and header are parented
// to this view.
CReportCtrl::CReportCtrl(QWidget* parent)
    : QTreeView(parent), model_(new ReportModel(this)), header_(new ReportHeader(this)), tick_(GetTickCount)
{
    setHeader(header_);
    model_->SetPalette(palette());
    setModel(model_);
    setItemDelegate(new RowDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Editing starts only through BeginCellEdit, which ClickInList calls; Qt's own edit triggers
    // are off.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setIconSize(QSize(16, 16));
    // Automatic widths measure every row, not only those near the screen.
    header_->setResizeContentsPrecision(-1);

    // A divider double-click fits through the width rule, so hidden columns stay shut.
    disconnect(header_, SIGNAL(sectionHandleDoubleClicked(int)), this, SLOT(resizeColumnToContents(int)));
    // false leaves the heading text out of the fitted width.
    connect(header_, &QHeaderView::sectionHandleDoubleClicked, this,
            [this](int column) { AutoFitColumn(column, false); });
    connect(header_, &QHeaderView::sectionClicked, this, &CReportCtrl::OnHeaderClicked);
    connect(header_, &QHeaderView::sectionMoved, this, &CReportCtrl::OnSectionMoved);
    // Watched in eventFilter so that pressing a divider to resize a column drops an open edit.
    header_->viewport()->installEventFilter(this);
}

CReportCtrl::~CReportCtrl() = default;

void CReportCtrl::SetNotifyWindow(QObject* window)
{
    // Held as a QPointer, so it reads null once that window is destroyed; SortRows then posts
    // nothing.
    notifyWindow_ = window;
}

int CReportCtrl::AddColumn(int index, const QString& heading, Qt::Alignment format, int width, ColumnTraits traits)
{
    // Column indexes shift, so an open edit is committed first, even when the call is then
    // refused.
    FinishCellEdit(true);
    if (index < 0)
        return -1;
    // An index past the end appends. A negative width becomes 0, and only the horizontal part of
    // format is kept.
    index = std::min(index, ColumnCount());
    width = std::max(width, 0);
    model_->InsertColumn(index, heading, format & Qt::AlignHorizontal_Mask, traits);
    // columnStates_ stays parallel to the model's columns, in column-index order.
    columnStates_.insert(columnStates_.begin() + index, ColumnState{true, width, -1});
    SetColumnWidth(index, width);
    return index;
}

bool CReportCtrl::DeleteColumn(int column)
{
    if (!model_->IsColumn(column))
        return false;
    // The edit is committed unless its own column is the one going away, in which case it is
    // dropped.
    FinishCellEdit(column != editColumn_);
    model_->RemoveColumn(column);
    columnStates_.erase(columnStates_.begin() + column);
    return true;
}

ImageList CReportCtrl::SetRowIcons(const ImageList& images)
{
    return model_->SetRowIcons(images);
}

ImageList CReportCtrl::SetHeaderImages(const ImageList& images)
{
    return model_->SetHeaderIcons(images);
}

bool CReportCtrl::SetHeaderSortable(bool enable)
{
    // Refused while the header is hidden, with clickability unchanged. The update repaints the
    // header's buttons in their new style.
    if (isHeaderHidden())
        return false;
    header_->setSectionsClickable(enable);
    header_->viewport()->update();
    return true;
}

void CReportCtrl::ApplyExplorerTheme()
{
    ApplyWindowTheme(this, QStringLiteral("ListView"), QStringLiteral("Explorer"));
}

int CReportCtrl::InsertRow(int index, const QString& text, int image, AudioFileInfo* data)
{
    FinishCellEdit(true);
    if (index < 0)
        return -1;
    // Every per-column vector gets one slot per current column, which indexing elsewhere relies
    // on. Only column 0 takes text and image; the other cells start empty with image -1, and with
    // no columns both are dropped.
    index = std::min(index, model_->Rows());
    const auto columns = static_cast<std::size_t>(model_->Columns());
    RowRecord record;
    record.UserData = data;
    record.TextColors.resize(columns);
    record.BackColors.resize(columns);
    record.Texts.resize(columns);
    record.Images.assign(columns, -1);
    if (columns > 0) {
        record.Texts[0] = text;
        record.Images[0] = image;
    }
    model_->InsertRow(index, std::move(record));
    return index;
}

AudioFileInfo* CReportCtrl::GetRowData(int row) const
{
    return model_->IsRow(row) ? model_->Record(row).UserData : nullptr;
}

bool CReportCtrl::SetRowData(int row, AudioFileInfo* data)
{
    if (!model_->IsRow(row))
        return false;
    // Only the pointer changes. Shading and numeric sorts see the new data the next time they run.
    model_->Record(row).UserData = data;
    return true;
}

bool CReportCtrl::DeleteRow(int row, bool selectNext)
{
    if (!model_->IsRow(row))
        return false;
    // The edit is committed unless it is on the row being deleted.
    FinishCellEdit(row != editRow_);
    // The next row is added to the selection before removal; once this row is gone, that row takes
    // its index.
    if (selectNext && model_->IsRow(row + 1))
        selectionModel()->select(model_->index(row + 1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    model_->RemoveRows({row});
    return true;
}

int CReportCtrl::DeleteRows(std::uint32_t stateMask)
{
    FinishCellEdit(false);
    // RowAny empties the list in one step and returns the old row count.
    if (stateMask & RowAny) {
        const int count = model_->Rows();
        model_->RemoveAllRows();
        return count;
    }
    // Indexes are gathered in ascending order first, since each removal would shift the rows after
    // it. A mask of 0 removes nothing.
    std::vector<int> rows;
    for (int row = 0; row < model_->Rows(); ++row) {
        if (Matches(GetRowState(row), stateMask))
            rows.push_back(row);
    }
    model_->RemoveRows(rows);
    return static_cast<int>(rows.size());
}

bool CReportCtrl::SetCellText(int row, int column, const QString& text)
{
    FinishCellEdit(true);
    if (!model_->IsRow(row) || !model_->IsColumn(column))
        return false;
    model_->SetText(row, column, text);
    return true;
}

QString CReportCtrl::GetCellText(int row, int column) const
{
    if (!model_->IsRow(row) || !model_->IsColumn(column))
        return {};
    return model_->Record(row).Texts[column];
}

bool CReportCtrl::SetCellNumber(int row, int column, double value, int decimals)
{
    // "%.*f" (or "%f") in the C locale: exact decimal rounding, a point whatever the
    // user's locale. Qt's own formatting rounds ties away from zero.
    std::array<char, 400> digits;
    // Negative decimals format with six places and trim afterwards. For example, 2.5 gives
    // "2.500000", then "2.5", and 3.0 gives "3.000000", then "3." and then "3". If the digits
    // overflow the 400-character buffer, the cell gets empty text. "inf" and "nan" have no point,
    // so they aren't trimmed.
    const std::to_chars_result end = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                                   std::chars_format::fixed, decimals >= 0 ? decimals : 6);
    QString text = end.ec == std::errc() ? QString::fromLatin1(digits.data(), end.ptr - digits.data()) : QString();
    if (decimals < 0 && text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return SetCellText(row, column, text);
}

bool CReportCtrl::SetCellImage(int row, int column, int image)
{
    if (!model_->IsRow(row) || !model_->IsColumn(column))
        return false;
    model_->SetImage(row, column, image);
    return true;
}

void CReportCtrl::SetCellTextColor(int row, int column, const QColor& color, bool redraw)
{
    SetCellColor(row, column, color, false, redraw);
}

void CReportCtrl::SetCellBackColor(int row, int column, const QColor& color, bool redraw)
{
    SetCellColor(row, column, color, true, redraw);
}

void CReportCtrl::SetCellColor(int row, int column, const QColor& color, bool back, bool redraw)
{
    // A row or column out of range widens that dimension to all. For example, row -1 with column 2
    // colours column 2 in every row.
    const bool allRows = !model_->IsRow(row);
    const bool allColumns = !model_->IsColumn(column);
    const int firstRow = allRows ? 0 : row;
    const int lastRow = allRows ? model_->Rows() - 1 : row;
    const int firstColumn = allColumns ? 0 : column;
    const int lastColumn = allColumns ? model_->Columns() - 1 : column;
    for (int r = firstRow; r <= lastRow; ++r) {
        RowRecord& record = model_->Record(r);
        std::vector<QColor>& colors = back ? record.BackColors : record.TextColors;
        // Fills the half-open range [firstColumn, lastColumn + 1) of each row's colour vector.
        std::fill(colors.begin() + firstColumn, colors.begin() + lastColumn + 1, color);
    }
    model_->CellsChanged(firstRow, lastRow, firstColumn, lastColumn, back ? Qt::BackgroundRole : Qt::ForegroundRole);
    // repaint() paints now. Otherwise CellsChanged leaves the repaint to the next event loop turn.
    if (redraw)
        viewport()->repaint();
}

void CReportCtrl::ApplyRowShading(bool highlightSortColumn)
{
    // -1 means no column is highlighted: either there is no sort key or highlighting is off.
    const int sortColumn = sortKeys_.empty() || !highlightSortColumn ? -1 : sortKeys_.front().Column;
    for (int row = 0; row < model_->Rows(); ++row) {
        RowRecord& record = model_->Record(row);
        // Shading goes by row position and overwrites every cell's background, including those set
        // with SetCellBackColor. An invalid row gets InvalidRow in every column, without the
        // sort-column tint.
        const bool invalid = record.UserData && record.UserData->Invalid;
        const bool odd = row % 2 != 0;
        for (int column = 0; column < model_->Columns(); ++column) {
            const bool sorted = column == sortColumn;
            record.BackColors[column] = invalid ? InvalidRow
                                        : odd   ? (sorted ? OddRowSorted : OddRow)
                                                : (sorted ? EvenRowSorted : EvenRow);
        }
    }
    // Qt gathers the repaint until the event loop runs: one paint for the whole pass.
    model_->CellsChanged(0, model_->Rows() - 1, 0, model_->Columns() - 1, Qt::BackgroundRole);
    viewport()->update();
}

void CReportCtrl::SortRows(int first, int last, bool highlightSortColumn)
{
    // ListBusy stays set through both the sort and the reshading that follows it.
    ListBusy = 1;
    if (!sortKeys_.empty()) {
        // The event is posted and rows reshaded even when SortRange refuses the range, for example
        // with one row or none.
        SortRange(first, last);
        const ColumnSortInfo primary = sortKeys_.front();
        if (notifyWindow_)
            QCoreApplication::postEvent(notifyWindow_, new ReportResortedEvent(primary.Column, primary.Ascending != 0));
        ApplyRowShading(highlightSortColumn);
    }
    ListBusy = 0;
}

void CReportCtrl::SortRange(int first, int last)
{
    // Ranges of fewer than two rows, or reaching outside the list, are left as they are. sortKeys_
    // must not be empty, since front() is read; SortRows checks that.
    if (first < 0 || first >= last || last >= model_->Rows())
        return;
    std::vector<int> rows(static_cast<std::size_t>(last - first + 1));
    std::iota(rows.begin(), rows.end(), first);
    const RowComparer compare(*model_, sortKeys_);
    // Afterwards rows[k] holds the old index of the row that moves to first + k. For example,
    // first=2 with the result {4, 2, 3} puts old row 4 at row 2.
    QuickSort(rows, 0, last - first, sortKeys_.front().Ascending != 0, compare);
    model_->Permute(first, rows);

    // An open edit stays with its row.
    if (editRow_ >= first && editRow_ <= last) {
        // The new position is where the old index ended up. With the result above, editRow_ 2 is
        // found at k=1 and becomes row 3.
        editRow_ = first + static_cast<int>(std::find(rows.begin(), rows.end(), editRow_) - rows.begin());
        PlaceEditor();
    }
}

int CReportCtrl::ColumnCount() const
{
    return model_->Columns();
}

bool CReportCtrl::IsSelected(int row) const
{
    // Asks about the row under the root, the only parent this flat list has.
    return selectionModel()->isRowSelected(row, {});
}

int CReportCtrl::FocusedRow() const
{
    const QModelIndex current = selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

std::uint32_t CReportCtrl::GetRowState(int row) const
{
    if (!model_->IsRow(row))
        return 0;
    // Exactly one flag of each pair is set, so a row in range never has state 0.
    return (IsSelected(row) ? RowSelected : RowUnselected)
         | (model_->Record(row).Checked ? RowChecked : RowUnchecked)
         | (FocusedRow() == row ? RowFocused : RowUnfocused);
}

int CReportCtrl::CountRows(std::uint32_t stateMask) const
{
    if (stateMask & RowAny)
        return model_->Rows();
    int count = 0;
    for (int row = 0; row < model_->Rows(); ++row)
        count += Matches(GetRowState(row), stateMask) ? 1 : 0;
    return count;
}

int CReportCtrl::FindNextRow(int start, std::uint32_t stateMask) const
{
    // The search starts after start, so a start of -1, or any negative value, begins at row 0. The
    // result is -1 when no later row matches.
    for (int row = std::max(start + 1, 0); row < model_->Rows(); ++row) {
        if (Matches(GetRowState(row), stateMask))
            return row;
    }
    return -1;
}

// Neighbouring rows join one range: every later test of a row's selection walks the
// ranges, so a range per row made select-all quadratic.
void CReportCtrl::AppendRow(QItemSelection& selection, int row, int lastColumn) const
{
    // A row extends the last range only when it directly follows that range's bottom, so rows must
    // arrive in ascending order, as SetRowStates supplies them. Each range spans columns 0 to
    // lastColumn.
    if (!selection.isEmpty() && selection.last().bottom() == row - 1)
        selection.last() = QItemSelectionRange(selection.last().topLeft(), model_->index(row, lastColumn));
    else
        selection.append(QItemSelectionRange(model_->index(row, 0), model_->index(row, lastColumn)));
}

int CReportCtrl::SetRowStates(std::uint32_t stateMask, std::uint32_t states)
{
    // A zero mask or zero states changes nothing and returns 0.
    if (stateMask == 0 || states == 0)
        return 0;
    // Rows are matched by their states before any change.
    QItemSelection select;
    QItemSelection deselect;
    int focus = -1;
    bool unfocus = false;
    int changed = 0;
    const int focused = FocusedRow();
    // Clamped to 0 so a list without columns still forms its ranges from column 0.
    const int lastColumn = std::max(model_->Columns() - 1, 0);
    for (int row = 0; row < model_->Rows(); ++row) {
        const std::uint32_t state = GetRowState(row);
        if (!Matches(state, stateMask))
            continue;
        bool rowChanged = false;
        // A states value with both flags of a pair toggles the rows: unselected rows are selected
        // and selected ones deselected. The checked and focused pairs behave alike.
        if ((states & RowSelected) && (state & RowUnselected)) {
            AppendRow(select, row, lastColumn);
            rowChanged = true;
        } else if ((states & RowUnselected) && (state & RowSelected)) {
            AppendRow(deselect, row, lastColumn);
            rowChanged = true;
        }
        RowRecord& record = model_->Record(row);
        if ((states & RowChecked) && !record.Checked) {
            record.Checked = true;
            rowChanged = true;
        } else if ((states & RowUnchecked) && record.Checked) {
            record.Checked = false;
            rowChanged = true;
        }
        // The last matching row that isn't focused wins the focus. When any row takes focus, a
        // matched unfocus is not applied.
        if ((states & RowFocused) && row != focused) {
            focus = row;
            rowChanged = true;
        } else if ((states & RowUnfocused) && row == focused) {
            unfocus = true;
            rowChanged = true;
        }
        // A row counts once, however many of its states changed.
        changed += rowChanged ? 1 : 0;
    }
    if (!select.isEmpty())
        selectionModel()->select(select, QItemSelectionModel::Select);
    if (!deselect.isEmpty())
        selectionModel()->select(deselect, QItemSelectionModel::Deselect);
    if (focus >= 0)
        selectionModel()->setCurrentIndex(model_->index(focus, 0), QItemSelectionModel::NoUpdate);
    else if (unfocus)
        selectionModel()->clearCurrentIndex();
    return changed;
}

bool CReportCtrl::SetHeaderSortImage(int column, int image, bool imageOnLeft)
{
    if (!model_->IsColumn(column))
        return false;
    // With no header icons yet, the header takes the row icons, so image indexes into that list.
    if (model_->HeaderIcons().isEmpty())
        model_->SetHeaderIcons(model_->RowIcons());
    model_->SetHeaderImage(column, image, imageOnLeft);
    return true;
}

void CReportCtrl::OnHeaderClicked(int column)
{
    bool ascending = true;
    const auto key = std::find_if(sortKeys_.begin(), sortKeys_.end(),
                                  [column](const ColumnSortInfo& k) { return k.Column == column; });
    // Clicking the primary key flips its direction. Clicking a secondary key moves it to the front
    // with its own direction kept, and a new column starts ascending. For example, [A asc, B desc]
    // clicked on B gives [B desc, A asc], and clicked on B again gives [B asc, A asc].
    if (key != sortKeys_.end()) {
        ascending = key->Ascending != 0;
        if (key == sortKeys_.begin())
            ascending = !ascending;
        sortKeys_.erase(key);
    }
    sortKeys_.insert(sortKeys_.begin(), ColumnSortInfo{column, ascending ? 1 : 0});
    // The oldest keys fall off the end beyond MaxSortKeys.
    if (sortKeys_.size() > MaxSortKeys)
        sortKeys_.resize(MaxSortKeys);
    FinishCellEdit(true);
    // The keys change even when no sort follows: for a column out of range, a hidden header or
    // unclickable sections.
    if (column < ColumnCount() && !isHeaderHidden() && header_->sectionsClickable())
        SortRows(0, model_->Rows() - 1, true);
}

void CReportCtrl::keyPressEvent(QKeyEvent* event)
{
    // Keys the cell editor leaves (Page Down and the like) come here as its parent's: the
    // list must not move its selection away from the row being edited. Space would select
    // the focused row; the list leaves that to the mouse.
    if (IsCellEditing() || event->key() == Qt::Key_Space) {
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Ctrl with the keypad plus fits every column, without the headings.
    if (event->key() == Qt::Key_Plus && (modifiers & Qt::KeypadModifier) && (modifiers & Qt::ControlModifier)) {
        AutoFitColumn(-1, false);
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void CReportCtrl::ClickInList(QMouseEvent* event, bool doubleClick)
{
    // Selection and focus are read before the base handler, which changes them.
    const QModelIndex hit = indexAt(event->position().toPoint());
    const bool wasEditing = IsCellEditing();
    const bool wasSelectedAndFocused = hit.isValid() && IsSelected(hit.row()) && FocusedRow() == hit.row();
    FinishCellEdit(true);
    if (doubleClick)
        QTreeView::mouseDoubleClickEvent(event);
    else
        QTreeView::mousePressEvent(event);
    const bool editable = std::find(editColumns_.begin(), editColumns_.end(), hit.column()) != editColumns_.end();
    // An edit starts only on a left click on a row that was already selected and focused, in an
    // edit column, with editing allowed and no edit open before the click. So the click that ends
    // one edit doesn't start another. A double click follows the same rule.
    if (event->button() == Qt::LeftButton && editingAllowed_ && !wasEditing && wasSelectedAndFocused && editable)
        BeginCellEdit(hit.row(), hit.column());
}

void CReportCtrl::mousePressEvent(QMouseEvent* event)
{
    ClickInList(event, false);
}

void CReportCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    ClickInList(event, true);
}

void CReportCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton) {
        const QModelIndex hit = indexAt(event->position().toPoint());
        // Sent after the base release handling. The row is -1 when the pointer is off the rows.
        emit RightClicked(hit.isValid() ? hit.row() : -1, event->globalPosition().toPoint());
    }
}

void CReportCtrl::wheelEvent(QWheelEvent* event)
{
    // An open edit is dropped without commit before the wheel scrolls.
    FinishCellEdit(false);
    QTreeView::wheelEvent(event);
}

bool CReportCtrl::event(QEvent* event)
{
    // The model gets the new palette whenever the widget's palette changes.
    if (event->type() == QEvent::PaletteChange)
        model_->SetPalette(palette());
    // A right click on the header reaches the list as its parent, where a scroll area
    // would otherwise ignore it.
    if (event->type() == QEvent::ContextMenu) {
        contextMenuEvent(static_cast<QContextMenuEvent*>(event));
        return true;
    }
    return QTreeView::event(event);
}

void CReportCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    // Only the header has a menu here; the rows' menu is the owner's (RightClicked).
    event->accept();
    // The keyboard menu key opens nothing, and only a pointer position inside the header opens the
    // menu.
    if (event->reason() == QContextMenuEvent::Keyboard || isHeaderHidden())
        return;
    if (!header_->rect().contains(header_->mapFromGlobal(event->globalPos())))
        return;
    QMenu* menu = BuildHeaderMenu();
    // Qt deletes the menu once it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void CReportCtrl::scrollContentsBy(int dx, int dy)
{
    // An open edit is dropped without commit before the rows move.
    FinishCellEdit(false);
    QTreeView::scrollContentsBy(dx, dy);
    // Scrolling moves the painted pixels; the hint belongs in the middle.
    if (hintsEnabled_ && model_->Rows() == 0)
        viewport()->update();
}

void CReportCtrl::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    // The hint is painted over the base paint, only in an empty list with hints on.
    if (hintsEnabled_ && model_->Rows() == 0)
        PaintHint();
}

bool CReportCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == header_->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A left press on a header divider, the start of a resize, drops an open edit.
        if (mouse->button() == Qt::LeftButton && header_->DividerAt(mouse->position().toPoint().x()) >= 0)
            FinishCellEdit(false);
    } else if (cellEditor_ && watched == cellEditor_) {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (event->type() == QEvent::KeyPress)
                return EditorKey(key);
            // Keep the window's shortcuts off the keys the editor answers itself.
            switch (key->key()) {
            case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Return: case Qt::Key_Enter:
            case Qt::Key_Escape: case Qt::Key_Up: case Qt::Key_Down:
                // Accepting the override makes these keys arrive at the editor as key presses
                // instead of triggering window shortcuts.
                event->accept();
                return true;
            default:
                break;
            }
        }
    }
    // Every other event goes on to the base filter.
    return QTreeView::eventFilter(watched, event);
}
