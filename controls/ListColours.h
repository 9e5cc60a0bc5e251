#pragma once

#include <QColor>
#include <QPalette>

// The lists' colours were chosen for a light list: pale row tints under dark text. Under
// a dark palette those tints would sit under the palette's light text. So a described
// colour is used as it is where the palette's base is light, and turned into the same
// tint of the palette's own base where it is dark.

bool HasDarkBase(const QPalette& palette);

// A row or cell background described for a white list. On a dark base: the base moved
// towards the colour's hue by as much as the colour stands off white.
QColor ListBackground(const QColor& described, const QPalette& palette);

// A text colour described for a light list, on background. On a dark base: lightened
// until it contrasts with background at least 4.5 : 1.
QColor ListText(const QColor& described, const QColor& background, const QPalette& palette);

// The contrast ratio of two colours, 1 to 21, by relative luminance.
double ContrastRatio(const QColor& a, const QColor& b);
