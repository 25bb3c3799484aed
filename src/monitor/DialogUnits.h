#pragma once
#include <QRect>

class QFontMetrics;

// Positions given in dialog units, turned into pixels for the window's font: a horizontal unit is
// a quarter of the font's average character width, a vertical one an eighth of its height.
class DialogUnits {
public:
    DialogUnits(int baseWidth, int baseHeight) : baseWidth(baseWidth), baseHeight(baseHeight) {}
    // The average width over the 52 letters, rounded, as dialog templates measure it.
    static DialogUnits ForFont(const QFontMetrics& metrics);

    int X(int units) const { return Scaled(units, baseWidth, 4); }
    int Y(int units) const { return Scaled(units, baseHeight, 8); }
    QRect Rect(int left, int top, int width, int height) const { return QRect(X(left), Y(top), X(width), Y(height)); }

private:
    // Rounded to the nearest pixel.
    static int Scaled(int units, int base, int divisor) { return (2 * units * base + divisor) / (2 * divisor); }

    int baseWidth;
    int baseHeight;
};
