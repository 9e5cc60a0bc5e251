// Hiding and showing columns, the width rule, automatic widths, the header's menu and
// the hints painted into an empty list.
#include "ReportCtrl.h"

#include "ListColours.h"
#include "ReportHeader.h"
#include "Tick.h"

#include <QApplication>
#include <QFontInfo>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <array>

namespace {

// Headings longer than this are cut before they go into the header menu.
constexpr int MaxMenuText = 511;

// Each hint stays for six seconds of the tick source before the next one follows in order.
constexpr std::uint32_t HintPeriodMs = 6000;
const std::array<const char*, 4> Hints = {
    "Load your files by clicking the \"Add Files\" toolbar button",
    "Right click items in the file list, then click the floating popup menu to perform various file operations",
    "Click the column header to sort the file list",
    "Right click the column header, then click the floating popup menu to show/hide columns",
};
const QColor HintColor(106, 106, 255);

QFont HintFont()
{
    const QString family = QStringLiteral("Trebuchet MS");
    QFont font(family);
    // When the requested family resolves to another family, the application font is used instead;
    // the size is set either way.
    if (QFontInfo(font).family().compare(family, Qt::CaseInsensitive) != 0)
        font = QApplication::font();
    font.setPointSizeF(15.6);
    return font;
}

} // namespace

bool CReportCtrl::SetColumnVisible(int column, bool show)
{
    if (!model_->IsColumn(column))
        return false;
    ColumnState& state = columnStates_[column];
    // Hiding twice would forget the width to restore; showing twice would move the column.
    if (state.Shown == show)
        return true;

    // The current display order as logical indices by visual position; both branches rearrange
    // this list, and ApplyDisplayOrder then moves the header to match.
    const int count = ColumnCount();
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int visual = 0; visual < count; ++visual)
        order[visual] = header_->logicalIndex(visual);
    if (show) {
        // Past every hidden column and every column up to the saved bound; after a hide
        // the bound is the column count, so the column returns at the right end.
        int at = static_cast<int>(std::find(order.begin(), order.end(), column) - order.begin());
        // Each later entry that is hidden, or that lies at or before SavedPosition, trades places
        // with the column, so the column ends at the last such entry. With order [2, 4, 1, 3], 2
        // and 4 hidden and SavedPosition 4, column 2 ends last.
        for (int i = at + 1; i < count; ++i) {
            if (i > state.SavedPosition && columnStates_[order[i]].Shown)
                continue;
            std::swap(order[at], order[i]);
            at = i;
        }
    } else {
        // Hiding moves the column to the very front, ahead of the other hidden ones, and keeps the
        // rest in order: [1, 3, 2] hiding 2 gives [2, 1, 3].
        const auto at = std::find(order.rbegin(), order.rend(), column).base() - 1;
        std::rotate(order.begin(), at, at + 1);
        state.SavedPosition = count;
    }
    ApplyDisplayOrder(order);

    if (show) {
        // Shown is set before the width is restored, because SetColumnWidth refuses a column that
        // is not shown.
        state.Shown = true;
        header_->showSection(column);
        SetColumnWidth(column, state.SavedWidth & 0xFFFF);
    } else {
        // The width is read before hiding, since QHeaderView reports a hidden section's size as 0.
        const int width = header_->sectionSize(column);
        header_->hideSection(column);
        state.Shown = false;
        state.SavedWidth = width;
    }
    viewport()->update();
    return true;
}

void CReportCtrl::ApplyDisplayOrder(const std::vector<int>& order)
{
    // arranging_ makes OnSectionMoved ignore the moves made here, which it would otherwise push
    // out of the hidden front.
    arranging_ = true;
    for (int visual = 0; visual < static_cast<int>(order.size()); ++visual) {
        // Positions before visual already hold their columns, so each move fills the next position
        // without disturbing them.
        const int from = header_->visualIndex(order[visual]);
        if (from != visual)
            header_->moveSection(from, visual);
    }
    arranging_ = false;
}

void CReportCtrl::OnSectionMoved(int, int, int newVisual)
{
    if (arranging_)
        return;
    // A dragged heading may not land among the hidden columns at the front.
    FinishCellEdit(false);
    const int hidden = static_cast<int>(
        std::count_if(columnStates_.begin(), columnStates_.end(), [](const ColumnState& s) { return !s.Shown; }));
    // A drop at a visual index below the hidden count is moved to the first shown position: with 2
    // hidden, a drop at 0 lands at 2.
    if (newVisual < hidden) {
        arranging_ = true;
        header_->moveSection(newVisual, hidden);
        arranging_ = false;
    }
}

bool CReportCtrl::IsColumnShown(int column) const
{
    return model_->IsColumn(column) && columnStates_[column].Shown;
}

std::optional<ColumnState> CReportCtrl::GetColumnState(int column) const
{
    if (!model_->IsColumn(column))
        return std::nullopt;
    return columnStates_[column];
}

bool CReportCtrl::SetColumnWidth(int column, int width)
{
    if (!IsColumnShown(column))
        return false;
    // A negative width is clamped to 0.
    header_->resizeSection(column, std::max(width, 0));
    return true;
}

void CReportCtrl::AutoFitColumn(int column, bool includeHeader)
{
    if (column == -1) {
        // -1 fits every column in turn; hidden ones are skipped by the check below.
        for (int each = 0; each < ColumnCount(); ++each)
            AutoFitColumn(each, includeHeader);
        return;
    }
    if (!IsColumnShown(column))
        return;
    // -1 when there are no rows: an empty list keeps its widths.
    int width = sizeHintForColumn(column);
    // With includeHeader, taking the maximum with the heading's hint makes the width non-negative
    // even with no rows, so the column is then fitted to its heading.
    if (includeHeader)
        width = std::max(width, header_->sectionSizeHint(column));
    if (width >= 0)
        SetColumnWidth(column, width);
}

QMenu* CReportCtrl::BuildHeaderMenu()
{
    auto* menu = new QMenu(this);
    for (int column = 0; column < ColumnCount(); ++column) {
        const ReportModel::Column& entry = model_->ColumnAt(column);
        // A column marked SeparatorBefore gets a menu separator ahead of it.
        if (entry.Traits.SeparatorBefore)
            menu->addSeparator();
        QString text = entry.Heading.left(MaxMenuText);
        // Ampersands are doubled so that a heading's & shows as itself instead of marking a
        // mnemonic.
        QAction* action = menu->addAction(text.replace(u'&', QStringLiteral("&&")));
        action->setCheckable(true);
        action->setChecked(columnStates_[column].Shown);
        // Columns that cannot be hidden stay listed and checked by their state, but disabled.
        action->setEnabled(entry.Traits.Hideable);
        action->setData(column);
        connect(action, &QAction::triggered, this, [this, column] {
            // The column is checked again when the action fires, so a menu built before the model
            // lost columns does nothing for them.
            if (model_->IsColumn(column))
                SetColumnVisible(column, !columnStates_[column].Shown);
        });
    }
    return menu;
}

void CReportCtrl::SetTickSource(std::function<std::uint32_t()> tick)
{
    // An empty function falls back to GetTickCount, so a null source is not stored.
    tick_ = tick ? std::move(tick) : GetTickCount;
}

QString CReportCtrl::HintText() const
{
    // A tick of 13000 gives 13000 / 6000 = 2, so hint 2; the four hints repeat every 24 seconds.
    return QString::fromUtf8(Hints[(tick_() / HintPeriodMs) % Hints.size()]);
}

void CReportCtrl::PaintHint()
{
    QPainter painter(viewport());
    painter.setFont(HintFont());
    const QString text = HintText();
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    // The text ends where the area's middle is: one text height above it. A margin of
    // a line's height keeps wrapped text off the edges.
    const int margin = painter.fontMetrics().height();
    QRect area = viewport()->rect().adjusted(margin, 0, -margin, 0);
    // With a viewport height of 400 and a text 60 high, the top lands at 200 - 60 = 140, so the
    // text ends at the middle.
    area.setTop(area.top() + area.height() / 2 - painter.boundingRect(area, flags, text).height());
    // The background and text colours go through ListBackground and ListText so the hint stays
    // readable on a dark palette; the fill covers only the text's bounding box.
    const QColor back = ListBackground(Qt::white, palette());
    painter.fillRect(painter.boundingRect(area, flags, text), back);
    painter.setPen(ListText(HintColor, back, palette()));
    painter.drawText(area, flags, text);
}
