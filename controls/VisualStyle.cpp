/*
 * Turns on hover events for the window; an item view also gets them on its viewport, plus mouse
 * tracking. The three name arguments are unused.
 */
#include "VisualStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QStyle>

std::int32_t ApplyWindowTheme(QWidget* window, const QString&, const QString&, const QString&)
{
    QStyle* style = QApplication::style();
    if (!window || !style)
        return 1;
    window->setAttribute(Qt::WA_Hover);
    if (auto* view = qobject_cast<QAbstractItemView*>(window)) {
        view->viewport()->setAttribute(Qt::WA_Hover);
        view->setMouseTracking(true);
    }
    return 0;
}
