#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

// The windows are laid out in dialog units, as their tables give them: a horizontal unit
// is a quarter of the dialog font's average character width, a vertical unit an eighth
// of its height, so every window scales with its font the way the platform it was
// designed on scales a dialog.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;
    QSize Size(int width, int height) const;

    int BaseX() const { return baseX_; }
    int BaseY() const { return baseY_; }

private:
    int baseX_;
    int baseY_;
};

// The windows' font: Tahoma 8 pt where it is installed, else the desktop's default font.
QFont DialogFont();

// The whole pixels a one-line text takes in font: its advance rounded up, since a box
// of the rounded-to-nearest width clips or elides a text wider by a fraction.
int TextWidth(const QFont& font, const QString& text);
