#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QWidget>

#include <set>
#include <string>
#include <vector>

// Texts a window shows that do not fit their control (clipped or cut), and controls that
// overlap a sibling they are not inside. Controls named in skip are left out (a path
// field that shortens its text on purpose). Hidden controls do not count.
inline std::vector<std::string> LayoutProblems(QWidget& window, const std::set<QString>& skip = {})
{
    std::vector<std::string> problems;
    const auto name = [](const QWidget* w) {
        return (w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName())
            .toStdString();
    };
    const QList<QWidget*> children = window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (!child->isVisibleTo(&window) || skip.count(child->objectName()))
            continue;
        const QFontMetrics metrics = child->fontMetrics();
        int needed = 0, available = 0;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(child)) {
            text = label->text();
            needed = metrics.horizontalAdvance(text);
            available = label->contentsRect().width() - 2 * label->margin();
        } else if (auto* button = qobject_cast<QAbstractButton*>(child)) {
            text = button->text();
            needed = metrics.horizontalAdvance(text)
                   + 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            available = button->width();
        } else if (auto* list = qobject_cast<QComboBox*>(child)) {
            // The closed list shows the selected entry, and any entry may be selected.
            for (int i = 0; i < list->count(); ++i)
                if (metrics.horizontalAdvance(list->itemText(i)) > needed) {
                    text = list->itemText(i);
                    needed = metrics.horizontalAdvance(text);
                }
            QStyleOptionComboBox option;
            option.initFrom(list);
            available = list->style()
                            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list)
                            .width();
        } else if (auto* group = qobject_cast<QGroupBox*>(child)) {
            text = group->title();
            needed = metrics.horizontalAdvance(text);
            available = group->width();
        }
        if (!text.isEmpty() && (needed > available || metrics.height() > child->height()))
            problems.push_back(name(child) + " \"" + text.toStdString() + "\" needs "
                               + std::to_string(needed) + "x" + std::to_string(metrics.height())
                               + " in " + std::to_string(available) + "x"
                               + std::to_string(child->height()));
    }
    // Group boxes are frames drawn behind their controls; anything else must not overlap.
    for (int i = 0; i < children.size(); ++i)
        for (int j = i + 1; j < children.size(); ++j) {
            QWidget* a = children[i];
            QWidget* b = children[j];
            if (!a->isVisibleTo(&window) || !b->isVisibleTo(&window) || qobject_cast<QGroupBox*>(a)
                || qobject_cast<QGroupBox*>(b) || skip.count(a->objectName()) || skip.count(b->objectName()))
                continue;
            if (a->geometry().intersects(b->geometry()))
                problems.push_back(name(a) + " overlaps " + name(b));
        }
    return problems;
}
