// SPDX-License-Identifier: MIT
#include "framework/dialog_units.h"

#include <QFontMetrics>
#include <QStringList>

namespace {
// a * b / c rounded half away from zero, as dialog-unit arithmetic has always been done.
int MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}
} // namespace

QFont DialogFont(int pointSize) {
    // Liberation Sans has the average character width of the classic 8-point dialog font
    // (6 pixels at 96 dpi); DejaVu Sans, wider, stands in where it is missing. The pictures'
    // texts are outlined from the same family when the program is built.
    QFont font;
    font.setFamilies({QStringLiteral(CLOCKBENCH_DIALOG_FONT), QStringLiteral("DejaVu Sans")});
    font.setPointSize(pointSize);
    return font;
}

QFont TemplateFont(const DialogTemplate& tmpl) {
    // Every template names the same classic sans face; its size is what counts.
    return DialogFont(tmpl.fontPointSize > 0 ? tmpl.fontPointSize : 8);
}

DialogBaseUnits BaseUnits(const QFont& font) {
    // The sheet and each of its pages ask for the same font's units; laying the alphabet out
    // once is enough.
    static QString last; // the font's description, not a font that would outlive the application
    static DialogBaseUnits units{};
    const QString key = font.key();
    if (key == last)
        return units;
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    units = {(width / 26 + 1) / 2, metrics.height()};
    last = key;
    return units;
}

int DialogUnitsToPixelsX(int du, DialogBaseUnits base) {
    return MulDiv(du, base.x, 4);
}

int DialogUnitsToPixelsY(int du, DialogBaseUnits base) {
    return MulDiv(du, base.y, 8);
}

QRect DialogUnitsToPixels(const QRect& du, DialogBaseUnits base) {
    return {DialogUnitsToPixelsX(du.x(), base), DialogUnitsToPixelsY(du.y(), base),
            DialogUnitsToPixelsX(du.width(), base), DialogUnitsToPixelsY(du.height(), base)};
}

QSize DialogUnitsToPixels(const QSize& du, DialogBaseUnits base) {
    return {DialogUnitsToPixelsX(du.width(), base), DialogUnitsToPixelsY(du.height(), base)};
}
