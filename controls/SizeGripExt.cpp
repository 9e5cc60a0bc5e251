#include "SizeGripExt.h"

#include <QEvent>
#include <QPolygon>
#include <QRegion>
#include <QStyle>

CSizeGripExt::CSizeGripExt(QWidget* parent) : QSizeGrip(parent)
{
    ApplyMetrics();
}

void CSizeGripExt::ApplyMetrics()
{
    // A scroll bar's thickness, so the grip lines up with the scroll bars beside it.
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    setFixedSize(extent, extent);
    SetTriangular(GripTriangular);
}

void CSizeGripExt::SetTriangular(bool triangular)
{
    GripTriangular = triangular;
    if (!triangular) {
        clearMask();
        return;
    }
    const int w = width();
    const int h = height();
    setMask(QRegion(QPolygon({QPoint(0, h), QPoint(w, h), QPoint(w, 0)})));
}

void CSizeGripExt::Reposition()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    move(parent->width() - width(), parent->height() - height());
    lower();
    setVisible(GripVisible);
}

void CSizeGripExt::changeEvent(QEvent* event)
{
    QSizeGrip::changeEvent(event);
    if (event->type() == QEvent::StyleChange) {
        // Keep the lower-right corner where it was when the metrics change.
        const QPoint corner = geometry().bottomRight();
        ApplyMetrics();
        move(corner.x() - width() + 1, corner.y() - height() + 1);
    }
}
