// SPDX-License-Identifier: MIT
// The program's widget style: Fusion, with its tall frames painted in bands of a few dozen device
// rows. Qt's raster engine hands any fill of more than about a hundred rows to its worker
// threads and waits for them; the tab widget's frame (a semi-transparent inner line down both
// sides) did that some sixty times before the first frame, which on a busy or
// single core costs two context switches and a futex wait each. Clipped to a band, the same
// primitive fills the same pixels in pieces small enough to stay on the calling thread (at a
// device pixel ratio of 1; see program_style.cpp).
#pragma once

#include <QProxyStyle>

class ProgramStyle : public QProxyStyle {
public:
    ProgramStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
