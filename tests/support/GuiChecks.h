#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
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
        // Whole pixels rounded to the nearest hide a text wider by a fraction: what
        // a label draws is elided or clipped by that fraction.
        const auto advance = [font = child->font()](const QString& text) {
            return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
        };
        int needed = 0, available = 0;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(child)) {
            text = label->text();
            needed = advance(text);
            available = label->contentsRect().width() - 2 * label->margin();
        } else if (auto* button = qobject_cast<QAbstractButton*>(child)) {
            text = button->text();
            needed = advance(text) + 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            available = button->width();
        } else if (auto* list = qobject_cast<QComboBox*>(child)) {
            // The closed list shows the selected entry, and any entry may be selected.
            for (int i = 0; i < list->count(); ++i)
                if (advance(list->itemText(i)) > needed) {
                    text = list->itemText(i);
                    needed = advance(text);
                }
            QStyleOptionComboBox option;
            option.initFrom(list);
            available = list->style()
                            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list)
                            .width();
        } else if (auto* group = qobject_cast<QGroupBox*>(child)) {
            text = group->title();
            needed = advance(text);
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

// A paint device that notes every text drawn on it, with its font, and nothing else.
class TextNotingDevice final : public QPaintDevice {
public:
    struct Drawn {
        QString Text;
        QFont Font;
        QRectF Box; // where its advance lies, in the device's coordinates
    };

    explicit TextNotingDevice(QSize size) : size_(size) {}
    const std::vector<Drawn>& Texts() const { return engine_.Texts; }
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        std::vector<Drawn> Texts;
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override
        {
            const QRectF box(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
            Texts.push_back({item.text(), item.font(), state->transform().mapRect(box)});
        }
        Type type() const override { return User; }
    };

    QSize size_;
    mutable Engine engine_;
};

// Menu items whose text or shortcut was not drawn in full (a style elides what does not
// fit its item), and a default item not drawn bold.
inline std::vector<std::string> MenuTextProblems(QMenu& menu)
{
    menu.resize(menu.sizeHint());
    TextNotingDevice device(menu.size());
    menu.render(&device);

    std::vector<std::string> problems;
    const auto drawn = [&](const QString& text, bool bold) {
        for (const TextNotingDevice::Drawn& d : device.Texts())
            if (d.Text == text && (!bold || d.Font.bold()))
                return true;
        return false;
    };
    for (QAction* action : menu.actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        QString label = action->text();
        label.remove(u'&');
        QString shortcut = label.section(u'\t', 1);
        label = label.section(u'\t', 0, 0);
        if (shortcut.isEmpty() && !action->shortcut().isEmpty())
            shortcut = action->shortcut().toString(QKeySequence::NativeText);
        const bool isDefault = menu.defaultAction() == action;
        if (!drawn(label, isDefault))
            problems.push_back("\"" + label.toStdString() + "\" not drawn in full" + (isDefault ? " and bold" : ""));
        if (!shortcut.isEmpty() && !drawn(shortcut, false))
            problems.push_back("shortcut \"" + shortcut.toStdString() + "\" not drawn in full");
    }
    return problems;
}

// A dark desktop palette, as a dark theme (Adwaita dark and the like) hands it to Qt:
// light text on a dark base.
inline QPalette DarkPalette()
{
    QPalette dark;
    const QColor window(45, 45, 48), base(30, 30, 32), text(232, 232, 232);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        dark.setColor(group, QPalette::Window, window);
        dark.setColor(group, QPalette::Base, base);
        dark.setColor(group, QPalette::AlternateBase, QColor(40, 40, 43));
        dark.setColor(group, QPalette::Button, window);
        dark.setColor(group, QPalette::ToolTipBase, base);
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                         QPalette::ToolTipText, QPalette::BrightText})
            dark.setColor(group, role, group == QPalette::Disabled ? QColor(130, 130, 130) : text);
        dark.setColor(group, QPalette::Highlight, QColor(53, 132, 228));
        dark.setColor(group, QPalette::HighlightedText, Qt::white);
        dark.setColor(group, QPalette::Light, QColor(70, 70, 74));
        dark.setColor(group, QPalette::Midlight, QColor(60, 60, 64));
        dark.setColor(group, QPalette::Mid, QColor(40, 40, 42));
        dark.setColor(group, QPalette::Dark, QColor(25, 25, 27));
        dark.setColor(group, QPalette::Shadow, Qt::black);
        dark.setColor(group, QPalette::Link, QColor(120, 170, 255));
    }
    return dark;
}

// The contrast ratio of two colours by their relative luminance (WCAG 2), 1 to 21.
inline double Contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of a picture have: behind a line of text, its background.
inline QColor MostCommonColour(const QImage& picture)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++counts[picture.pixel(x, y)];
    if (counts.empty())
        return {};
    return QColor(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                      return a.second < b.second;
                  })->first);
}

// How a text stands out from where it is drawn, in a piece of a picture that holds one
// line of text: the contrast ratio of the pixel that stands out most from the background.
inline double TextContrast(const QImage& piece)
{
    const QColor background = MostCommonColour(piece);
    double best = 1;
    for (int y = 0; y < piece.height(); ++y)
        for (int x = 0; x < piece.width(); ++x)
            best = std::max(best, Contrast(piece.pixelColor(x, y), background));
    return best;
}
