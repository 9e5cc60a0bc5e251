/*
 * Adapts colours chosen for a white list to the palette. HasDarkBase tests the base colour's
 * relative luminance, and ListBackground shifts a dark base by the colour's tint. ListText
 * lightens text until ContrastRatio against the adapted background reaches 4.5. On a light base,
 * or for an invalid colour, both return the colour unchanged.
 */
#include "ListColours.h"

#include <algorithm>
#include <cmath>

namespace {

double Linear(int channel)
{
    // An sRGB channel from 0 to 255 turned into linear light; the smallest values fall on the
    // straight segment.
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * Linear(rgb.red()) + 0.7152 * Linear(rgb.green()) + 0.0722 * Linear(rgb.blue());
}

constexpr double ReadableContrast = 4.5;

} // namespace

bool HasDarkBase(const QPalette& palette)
{
    // A base below a quarter of white's luminance counts as dark.
    return Luminance(palette.color(QPalette::Base)) < 0.25;
}

QColor ListBackground(const QColor& described, const QPalette& palette)
{
    if (!described.isValid() || !HasDarkBase(palette))
        return described;
    // The tint is what the colour lacks of white per channel; its most lacking channel
    // is where a dark base stays as it is, the others rise by the difference.
    const QColor base = palette.color(QPalette::Base).toRgb();
    const QColor rgb = described.toRgb();
    const int lackR = 255 - rgb.red(), lackG = 255 - rgb.green(), lackB = 255 - rgb.blue();
    // Described (255, 240, 200) lacks 0, 15 and 55, so the most is 55; on base (30, 30, 30) the
    // result is (85, 70, 30), with blue unchanged and red risen furthest.
    const int most = std::max({lackR, lackG, lackB});
    const auto channel = [most](int base, int lack) { return std::clamp(base + most - lack, 0, 255); };
    return QColor(channel(base.red(), lackR), channel(base.green(), lackG), channel(base.blue(), lackB));
}

QColor ListText(const QColor& described, const QColor& background, const QPalette& palette)
{
    if (!described.isValid() || !HasDarkBase(palette))
        return described;
    const QColor rgb = described.toRgb();
    const QColor white(255, 255, 255);
    // Twenty-one steps of 5% towards white, the first being the colour itself; the first step that
    // reaches the contrast is returned, and white when none does.
    for (int step = 0; step <= 20; ++step) {
        const double towardsWhite = step / 20.0;
        const QColor lighter(static_cast<int>(std::lround(rgb.red() + (255 - rgb.red()) * towardsWhite)),
                             static_cast<int>(std::lround(rgb.green() + (255 - rgb.green()) * towardsWhite)),
                             static_cast<int>(std::lround(rgb.blue() + (255 - rgb.blue()) * towardsWhite)));
        if (ContrastRatio(lighter, background) >= ReadableContrast)
            return lighter;
    }
    return white;
}

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
