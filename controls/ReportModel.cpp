/*
 * Serves the file list's rows and columns to a Qt view. data and headerData answer each role from
 * plain RowRecord and Column vectors, and the editing methods change those vectors inside the
 * matching begin/end calls or dataChanged signals, so views and persistent indexes stay in step.
 * Colours pass through ListText and ListBackground with the stored palette, and an invalid result
 * comes back as an empty variant. Icons are looked up by index in the row or header image list.
 * Column insertion and removal keep each row's four cell vectors as long as columns_.
 */
#include "ReportModel.h"

#include "ListColours.h"

#include <algorithm>

namespace {

// Any index outside the list, including -1, gives a null icon, so the cell or heading shows no
// image.
QIcon IconAt(const ImageList& icons, int image)
{
    return image >= 0 && image < icons.size() ? icons[image] : QIcon();
}

// An empty variant lets the view use its own palette colour instead of a fixed one.
QVariant ColorOrPalette(const QColor& color)
{
    return color.isValid() ? QVariant(color) : QVariant();
}

} // namespace

int ReportModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Rows();
}

int ReportModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Columns();
}

QVariant ReportModel::data(const QModelIndex& index, int role) const
{
    // Out-of-range indexes get an empty variant rather than reading past the vectors.
    if (!index.isValid() || !IsRow(index.row()) || !IsColumn(index.column()))
        return {};
    const RowRecord& record = rows_[index.row()];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return record.Texts[column];
    case Qt::DecorationRole:
        return IconAt(rowIcons_, record.Images[column]);
    // ListText is given the background the cell really shows: its shaded colour after
    // ListBackground, or the palette's base when the row was never shaded.
    case Qt::ForegroundRole: {
        const QColor back = record.BackColors[column];
        return ColorOrPalette(ListText(record.TextColors[column],
                                       back.isValid() ? ListBackground(back, palette_) : palette_.color(QPalette::Base),
                                       palette_));
    }
    case Qt::BackgroundRole:
        return ColorOrPalette(ListBackground(record.BackColors[column], palette_));
    case Qt::TextAlignmentRole:
        // Every column's horizontal format gets vertical centring added.
        return QVariant::fromValue(columns_[column].Format | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant ReportModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !IsColumn(section))
        return {};
    const Column& column = columns_[section];
    switch (role) {
    case Qt::DisplayRole:
        return column.Heading;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(column.Format | Qt::AlignVCenter);
    case Qt::DecorationRole:
        return IconAt(headerIcons_, column.HeaderImage);
    // ReportHeader::paintSection reads this to decide which side of the heading the image goes.
    case ImageOnLeftRole:
        return column.ImageOnLeft;
    default:
        return {};
    }
}

Qt::ItemFlags ReportModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // There is no ItemIsEditable flag, so the view's own editors never open; in-place editing goes
    // through CReportCtrl's line edit.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void ReportModel::InsertColumn(int index, const QString& heading, Qt::Alignment format, ColumnTraits traits)
{
    // index is not range-checked and must lie in 0 … Columns().
    beginInsertColumns({}, index, index);
    columns_.insert(columns_.begin() + index, Column{heading, format, traits});
    // Each row gets a blank cell at the same index (no colour, empty text, image -1), keeping the
    // cell vectors parallel to columns_.
    for (RowRecord& record : rows_) {
        record.TextColors.insert(record.TextColors.begin() + index, QColor());
        record.BackColors.insert(record.BackColors.begin() + index, QColor());
        record.Texts.insert(record.Texts.begin() + index, QString());
        record.Images.insert(record.Images.begin() + index, -1);
    }
    endInsertColumns();
}

void ReportModel::RemoveColumn(int column)
{
    beginRemoveColumns({}, column, column);
    columns_.erase(columns_.begin() + column);
    for (RowRecord& record : rows_) {
        record.TextColors.erase(record.TextColors.begin() + column);
        record.BackColors.erase(record.BackColors.begin() + column);
        record.Texts.erase(record.Texts.begin() + column);
        record.Images.erase(record.Images.begin() + column);
    }
    endRemoveColumns();
}

void ReportModel::InsertRow(int index, RowRecord record)
{
    beginInsertRows({}, index, index);
    rows_.insert(rows_.begin() + index, std::move(record));
    endInsertRows();
}

void ReportModel::RemoveRows(const std::vector<int>& rows)
{
    // Back to front, one removal per run of neighbouring rows.
    auto end = rows.rbegin();
    while (end != rows.rend()) {
        auto start = end;
        // For rows {2, 3, 4, 7}, row 7 is removed alone first, then start walks back over 4, 3, 2
        // and rows 2 to 4 go in one call. Working from the back keeps the indexes still to be
        // removed valid.
        while (std::next(start) != rows.rend() && *std::next(start) == *start - 1)
            ++start;
        beginRemoveRows({}, *start, *end);
        rows_.erase(rows_.begin() + *start, rows_.begin() + *end + 1);
        endRemoveRows();
        end = std::next(start);
    }
}

void ReportModel::RemoveAllRows()
{
    // A reset rather than a row removal: the view drops every row and persistent index at once.
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void ReportModel::SetText(int row, int column, const QString& text)
{
    // A row filled in cell by cell sets many cells to what they hold; telling the view
    // costs a layout check each time.
    QString& cell = rows_[row].Texts[column];
    if (cell == text)
        return;
    cell = text;
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

void ReportModel::SetImage(int row, int column, int image)
{
    // Unlike SetText, this signals even when the image is unchanged.
    rows_[row].Images[column] = image;
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, {Qt::DecorationRole});
}

void ReportModel::CellsChanged(int firstRow, int lastRow, int firstColumn, int lastColumn, int role)
{
    // An empty rectangle sends no signal.
    if (firstRow <= lastRow && firstColumn <= lastColumn)
        emit dataChanged(index(firstRow, firstColumn), index(lastRow, lastColumn), {role});
}

void ReportModel::Permute(int first, const std::vector<int>& order)
{
    const int count = static_cast<int>(order.size());
    // VerticalSortHint tells views that only the order of rows changes.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);

    std::vector<RowRecord> moved;
    moved.reserve(order.size());
    std::vector<int> newRow(order.size());
    for (int k = 0; k < count; ++k) {
        // Records are moved out first, since writing in place would overwrite rows still to be
        // read. order must hold each of first … first + count - 1 exactly once. newRow maps old to
        // new: with first 5 and order {6, 5}, newRow[1] is 5 and newRow[0] is 6.
        moved.push_back(std::move(rows_[order[k]]));
        newRow[order[k] - first] = first + k;
    }
    std::move(moved.begin(), moved.end(), rows_.begin() + first);

    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    // Indexes outside the permuted range keep their row; inside it they follow the record to its
    // new row, in the same column.
    for (const QModelIndex& old : from) {
        const int row = old.row();
        const bool inRange = row >= first && row < first + count;
        to.append(index(inRange ? newRow[row - first] : row, old.column()));
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

ImageList ReportModel::SetRowIcons(const ImageList& icons)
{
    // The old list is handed back to the caller, and every cell's image is announced as changed.
    ImageList previous = std::exchange(rowIcons_, icons);
    if (!rows_.empty())
        CellsChanged(0, Rows() - 1, 0, Columns() - 1, Qt::DecorationRole);
    return previous;
}

ImageList ReportModel::SetHeaderIcons(const ImageList& icons)
{
    ImageList previous = std::exchange(headerIcons_, icons);
    // Every heading is announced as changed, since any of them may use the new images.
    if (!columns_.empty())
        emit headerDataChanged(Qt::Horizontal, 0, Columns() - 1);
    return previous;
}

void ReportModel::SetHeaderImage(int column, int image, bool imageOnLeft)
{
    // column is not range-checked.
    columns_[column].HeaderImage = image;
    columns_[column].ImageOnLeft = imageOnLeft;
    emit headerDataChanged(Qt::Horizontal, column, column);
}
