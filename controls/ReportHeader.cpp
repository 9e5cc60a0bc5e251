#include "ReportHeader.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>

#include <algorithm>

ReportHeader::ReportHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsMovable(false);
    setSectionsClickable(false);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

int ReportHeader::DividerAt(int x) const
{
    const int visual = visualIndexAt(x);
    if (visual < 0)
        return -1;
    const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
    const int logical = logicalIndex(visual);
    const int left = sectionViewportPosition(logical);
    if (left + sectionSize(logical) - x <= grip)
        return logical;
    if (x - left >= grip)
        return -1;
    // The left edge of a section is the divider of the nearest shown section before it.
    for (int previous = visual - 1; previous >= 0; --previous) {
        if (!isSectionHidden(logicalIndex(previous)))
            return logicalIndex(previous);
    }
    return -1;
}

void ReportHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    QStyleOptionHeader option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = rect;
    const bool onLeft = model()->headerData(logicalIndex, Qt::Horizontal, ReportModel::ImageOnLeftRole).toBool();
    if (option.icon.isNull() || onLeft) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }

    const QIcon icon = option.icon;
    option.icon = QIcon();
    style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);

    QStyleOptionHeader label = option;
    label.rect = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    const QRect iconRect(label.rect.right() - size + 1, label.rect.center().y() - size / 2 + 1, size, size);
    label.rect.setRight(iconRect.left() - 3);
    // A heading wider than its column (after fitting the column to its cells) ends in an
    // ellipsis; drawn whole, a right-aligned one would lose its start instead.
    label.text = label.fontMetrics.elidedText(label.text, Qt::ElideRight, label.rect.width());
    style()->drawControl(QStyle::CE_HeaderLabel, &label, painter, this);
    icon.paint(painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

QSize ReportHeader::sectionSizeFromContents(int logicalIndex) const
{
    // Room for an image from the start, so the header keeps its height when the first
    // sort puts the arrows in.
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    const int image = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    size.setHeight(std::max(size.height(), image + 4));
    return size;
}
