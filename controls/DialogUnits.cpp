/*
 * Turns dialog units into pixels through two bases measured once from a font: X scales by baseX/4
 * and Y by baseY/8, both rounded, and Rect and Size are built on them. DialogFont gives the font
 * the bases are measured from.
 */
#include "DialogUnits.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>

#include <cmath>

namespace {

// a × b / c rounded half away from zero.
int MulDiv(int a, int b, int c)
{
    return static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

} // namespace

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int alphabet =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average letter width, halved and rounded: an alphabet 182 pixels wide gives 182/26 = 7,
    // then (7 + 1)/2 = 4.
    baseX_ = (alphabet / 26 + 1) / 2;
    baseY_ = metrics.height();
}

int DialogUnits::X(int units) const { return MulDiv(units, baseX_, 4); }

int DialogUnits::Y(int units) const { return MulDiv(units, baseY_, 8); }

QRect DialogUnits::Rect(int x, int y, int width, int height) const
{
    // Corners are converted, not sizes, so adjacent controls stay adjacent.
    const int left = X(x);
    const int top = Y(y);
    // With baseX 6, x 3 and width 3: left is lround(4.5) = 5, right is X(6) - 1 = 8. A neighbour
    // at x 6 starts at 9, so no pixel is lost or shared.
    return QRect(QPoint(left, top), QPoint(X(x + width) - 1, Y(y + height) - 1));
}

QSize DialogUnits::Size(int width, int height) const { return QSize(X(width), Y(height)); }

QFont DialogFont()
{
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) {
        QFont tahoma(QStringLiteral("Tahoma"));
        tahoma.setPointSize(8);
        return tahoma;
    }
    return QApplication::font();
}

int TextWidth(const QFont& font, const QString& text)
{
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}
