/*
 * Keeps the log's rows in a table model that the tree view shows, and numbers and time-stamps each
 * row as CLogList::AddLogLine hands it to the model. Every row goes into rows_ at once, but only
 * rows below shown_ exist for the view. So while the list holds, rows gather unseen and ShowHeld
 * announces them all in one insertion. Colours come from the row's level and index, passed through
 * the view's palette, which the view hands the model at construction and on each palette change.
 * Scrolling to the newest row is queued once per burst of unheld rows, or done at once by Flush.
 */
#include "LogList.h"

#include "ListColours.h"
#include "LogLines.h"
#include "VisualStyle.h"

#include <QColor>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>

#include <ctime>

// Starts at zero and is raised before each use, so the first row's number is 1; CLogList::Clear
// leaves it as it is.
int LogLineNumber = 0;

namespace {

const QColor OddRowBackground(243, 245, 252);

// Even rows (0, 2, ...) get white and odd rows the tint above, so neighbouring rows alternate.
QColor RowBackground(int row) { return row % 2 ? OddRowBackground : QColor(Qt::white); }

QColor LevelColour(LogLevel level)
{
    switch (level) {
    case LogInfo:
        return QColor(0, 0, 255);
    case LogWarning:
        return QColor(153, 0, 0);
    case LogError:
        return QColor(255, 0, 0);
    default:
        // A level not listed gets an invalid colour, which data() takes as leaving the text colour
        // to the list.
        return {};
    }
}

// Room the view leaves around a cell's text (the style's item margins).
constexpr int TextMargin = 12;

} // namespace

int LogListModel::rowCount(const QModelIndex& parent) const
{
    // Counts only shown rows, so held ones stay out of the view; a valid parent gets 0 because the
    // table is flat.
    return parent.isValid() ? 0 : static_cast<int>(shown_);
}

int LogListModel::columnCount(const QModelIndex& parent) const
{
    // The first of the four columns is Hidden, which Prepare sizes to zero width.
    return parent.isValid() ? 0 : 4;
}

QString LogListModel::Text(int row, int column) const
{
    // There is no bounds check here, so row must be below the size of rows_; Hidden and any other
    // column fall to the empty default.
    const Row& r = rows_[static_cast<std::size_t>(row)];
    switch (column) {
    case Number:
        return r.Number;
    case Time:
        return r.Time;
    case Description:
        return r.Text;
    default:
        return {};
    }
}

QVariant LogListModel::data(const QModelIndex& index, int role) const
{
    // Held rows are rejected too, because rowCount() stops at shown_.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return Text(index.row(), index.column());
    case Qt::ToolTipRole:
        return index.column() == Description ? QVariant(row.Text) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == Number || index.column() == Time
            ? QVariant(Qt::AlignCenter)
            : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole: {
        const QColor colour = LevelColour(row.Level);
        if (!colour.isValid())
            return {}; // the list's own text colour
        // The level colour goes to ListText together with this row's own background and the
        // palette, and ListText's result is what gets drawn.
        return ListText(colour, ListBackground(RowBackground(index.row()), palette_), palette_);
    }
    case Qt::BackgroundRole:
        return ListBackground(RowBackground(index.row()), palette_);
    default:
        return {};
    }
}

QVariant LogListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        // Indexed by Column, so Hidden's heading is empty.
        static const char* const Headings[] = {"", "#", "Time", "Description"};
        return section >= 0 && section < 4 ? QString::fromLatin1(Headings[section]) : QString();
    }
    if (role == Qt::TextAlignmentRole)
        return section == Number || section == Time ? QVariant(Qt::AlignCenter)
                                                    : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

void LogListModel::Append(const QString& number, const QString& time, const QString& text,
                          LogLevel level, bool hold)
{
    // The row is stored whether it is held or not; hold only decides whether the view is told now.
    rows_.push_back({number, time, text, level});
    if (!hold)
        ShowHeld();
}

bool LogListModel::ShowHeld()
{
    if (shown_ == rows_.size())
        return false;
    // All held rows go out in one notification: with shown_ at 10 and 13 stored rows, rows 10 to
    // 12 are inserted together.
    beginInsertRows({}, static_cast<int>(shown_), static_cast<int>(rows_.size()) - 1);
    // shown_ moves between begin and end, so rowCount() already reports the new total when
    // endInsertRows runs.
    shown_ = rows_.size();
    endInsertRows();
    return true;
}

void LogListModel::Clear()
{
    beginResetModel();
    rows_.clear();
    // Also gives back the capacity, which a long log may have grown large.
    rows_.shrink_to_fit();
    shown_ = 0;
    endResetModel();
}

QString LocalClock()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    int hours = -1, minutes = -1, seconds = -1;
    // If time() or localtime_r fails, the fields stay -1 and print as "-1"; otherwise 9:05:03
    // prints as "09:05:03".
    if (now != static_cast<std::time_t>(-1) && localtime_r(&now, &local)) {
        hours = local.tm_hour;
        minutes = local.tm_min;
        seconds = local.tm_sec;
    }
    return QString::asprintf("%02d:%02d:%02d", hours, minutes, seconds);
}

CLogList::CLogList(QWidget* parent) : QTreeView(parent)
{
    // The palette is handed over before setModel, so the first colours the view asks for already
    // follow it.
    model_.SetPalette(palette());
    setModel(&model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::StyledPanel);
    header()->setSectionsClickable(false);
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(0);
}

bool CLogList::event(QEvent* event)
{
    // Colours asked for from now on use the new palette; the event still goes on to QTreeView.
    if (event->type() == QEvent::PaletteChange)
        model_.SetPalette(palette());
    return QTreeView::event(event);
}

void CLogList::Prepare()
{
    // Full-row selection and tool tips come with the view; on the desktop's style the
    // header's columns may also be rearranged.
    if (VistaOrLater) {
        header()->setSectionsMovable(true);
        ApplyWindowTheme(this, QStringLiteral("ListView"), QStringLiteral("Explorer"));
    }
    // Hidden gets no width and the other columns get fixed pixel widths.
    header()->resizeSection(LogListModel::Hidden, 0);
    header()->resizeSection(LogListModel::Number, 55);
    header()->resizeSection(LogListModel::Time, 63);
    header()->resizeSection(LogListModel::Description, 500);
}

void CLogList::AddLogLine(const QString& text, LogLevel level)
{
    ++LogLineNumber;
    // Zero-padded to three digits with a trailing space: 7 gives "007 " and 1234 gives "1234 ".
    const QString number = QString::asprintf("%03d ", LogLineNumber);
    model_.Append(number, LocalClock(), text, level, holding_);
    // Held rows are measured too, so AutoSizeDescription also covers rows not yet shown.
    widestText_ = std::max(widestText_, fontMetrics().horizontalAdvance(text));
    if (holding_) {
        // The paint this asks for is where the row is shown.
        viewport()->update();
        return;
    }
    // Rows only arrive at the end: showing the last one fully is scrolling to the bottom,
    // which leaves the horizontal position alone. A scroll lays out every row first, so
    // the rows of one burst scroll once, as the event loop next turns (before it paints
    // them).
    if (!scrollPending_) {
        // The flag is set before queueing, so rows that arrive before the queued call runs add no
        // second scroll.
        scrollPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                scrollPending_ = false;
                scrollToBottom();
            },
            Qt::QueuedConnection);
    }
}

void CLogList::HoldRows(bool hold)
{
    holding_ = hold;
    // Ending a hold shows the rows that gathered during it.
    if (!hold)
        Flush();
}

void CLogList::Flush()
{
    // Scrolls only when rows were actually shown, so an empty flush leaves the position alone.
    if (model_.ShowHeld())
        scrollToBottom();
}

void CLogList::Clear()
{
    model_.Clear();
    // The widest width restarts with the emptied list, but the row numbers do not.
    widestText_ = 0;
}

void CLogList::AutoSizeDescription()
{
    // The widest text plus the margin: a widest line of 400 pixels gives a 412-pixel column.
    header()->resizeSection(LogListModel::Description, widestText_ + TextMargin);
}
