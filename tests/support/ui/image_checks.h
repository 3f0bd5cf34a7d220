// SPDX-License-Identifier: MIT
// What a grabbed picture of a window shows, in device pixels: whether a frame is whole, where
// ink lies. The checks work at any scale factor.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

class QAbstractItemView;
class QModelIndex;
class QWidget;

namespace uitest {

// The window as painted, one image pixel per device pixel.
QImage Grab(QWidget& window);
// The control's rectangle in device pixels of Grab(window) (fractional at fractional scales).
QRectF DeviceRect(const QWidget& control, const QWidget& window);
// The scale factor the test runs at (QT_SCALE_FACTOR, 1 when unset).
double ScaleFactor();

// The edges ("top", "left", "bottom", "right") of the one-pixel frame along `device` that are
// missing: an edge is there when, along most of its length, a pixel near it differs clearly
// from the background.
QStringList MissingFrameEdges(const QImage& image, const QRectF& device, const QColor& background);
// The same where the frame must also stand out from what it encloses: a pixel near the edge
// counts only when it differs clearly from both colours.
QStringList MissingFrameEdges(const QImage& image, const QRectF& device, const QColor& background,
                              const QColor& inside);

// The columns of `area` holding a pixel that differs clearly from the background: the ink's
// left and right ends (an empty rectangle when there is none).
QRect InkExtent(const QImage& image, const QRect& area, const QColor& background);

// How wide the text's ink is when drawn whole in this font at this scale, in device pixels.
int WholeTextInkWidth(const QString& text, const QFont& font, double ratio);

// A shown list entry's ink against its text's ink drawn whole, in device pixels: `shown` short
// of `whole` by more than anti-aliasing means the entry is cut. The entry must be in view.
struct EntryInk {
    int shown;
    int whole;
};
EntryInk ListEntryInk(QAbstractItemView& list, const QModelIndex& entry, const QString& text);

} // namespace uitest
