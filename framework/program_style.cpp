// SPDX-License-Identifier: MIT
#include "framework/program_style.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// The raster engine splits a fill among its threads from 96 spans on; a frame's vertical lines
// are one span a device row each. Only at a device pixel ratio of 1: above it the frame's pens
// are wider than a device pixel and stroked as paths, which each band would stroke again (0.9 M
// instructions more at 2x, for no wall-clock time saved). A button's panel is drawn into the
// style's pixmap cache by a painter of the style's own, which a band here would not reach.
constexpr int kFrameBandRows = 88;

bool WorthBanding(QStyle::PrimitiveElement element, const QStyleOption* option,
                  const QPainter* painter) {
    return element == QStyle::PE_FrameTabWidget && option && painter && painter->device() &&
           painter->device()->devicePixelRatioF() <= 1.0 && painter->paintEngine() &&
           painter->paintEngine()->type() == QPaintEngine::Raster &&
           option->rect.height() > kFrameBandRows;
}

template <typename Draw> void InBands(const QStyleOption* option, QPainter* painter, Draw draw) {
    const int band = kFrameBandRows;
    // A margin round the option's rectangle: a style may draw a shadow or an outline just
    // outside it, which the bands must not cut off.
    const QRect whole = option->rect.adjusted(-8, -8, 8, 8);
    for (int top = whole.top(); top <= whole.bottom(); top += band) {
        painter->save();
        painter->setClipRect(QRect(whole.left(), top, whole.width(), band), Qt::IntersectClip);
        draw();
        painter->restore();
    }
}

} // namespace

ProgramStyle::ProgramStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void ProgramStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
    if (WorthBanding(element, option, painter)) {
        InBands(option, painter,
                [&] { QProxyStyle::drawPrimitive(element, option, painter, widget); });
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
