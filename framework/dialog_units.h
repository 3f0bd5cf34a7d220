// SPDX-License-Identifier: MIT
// Dialog units to pixels through the dialog font, by the classic rule: the horizontal base unit
// is the font's average character width (width of "A".."Z""a".."z" / 52, rounded), the vertical
// one its height; x pixels = du * bx / 4, y pixels = du * by / 8.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

#include "framework/dialog_template.h"

struct DialogBaseUnits {
    int x;
    int y;
};

// The font every dialog and page uses in place of the templates' "MS Sans Serif".
QFont DialogFont(int pointSize = 8);
// The dialog font for a template's face and size.
QFont TemplateFont(const DialogTemplate& tmpl);

DialogBaseUnits BaseUnits(const QFont& font);
int DialogUnitsToPixelsX(int du, DialogBaseUnits base);
int DialogUnitsToPixelsY(int du, DialogBaseUnits base);
QRect DialogUnitsToPixels(const QRect& du, DialogBaseUnits base);
QSize DialogUnitsToPixels(const QSize& du, DialogBaseUnits base);
