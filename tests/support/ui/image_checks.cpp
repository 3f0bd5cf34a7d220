// SPDX-License-Identifier: MIT
#include "tests/support/ui/image_checks.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace uitest {

namespace {

// Anti-aliasing and the style's shades stay below this; ink and frame lines lie well above it.
constexpr int kClearDifference = 24;

// The absolute differences of red, green and blue are added up, so a shift of 8 in each channel
// reaches 24 and counts, while 7 in each gives 21 and does not. A point outside the image counts
// as no difference, which lets callers probe past the picture's border.
bool Differs(const QImage& image, int x, int y, const QColor& background) {
    if (!image.rect().contains(x, y))
        return false;
    const QColor c = image.pixelColor(x, y);
    return std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
               std::abs(c.blue() - background.blue()) >=
           kClearDifference;
}

} // namespace

QImage Grab(QWidget& window) {
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The window must be the control itself or one of its ancestors, as mapTo requires. A control at
// (10, 20) and 25 wide at ratio 1.5 comes out at (15, 30) and 37.5 wide; nothing is rounded here.
QRectF DeviceRect(const QWidget& control, const QWidget& window) {
    const QPoint origin = control.mapTo(&window, QPoint(0, 0));
    const double ratio = window.devicePixelRatioF();
    return {origin.x() * ratio, origin.y() * ratio, control.width() * ratio,
            control.height() * ratio};
}

// A value that does not parse, or is zero or negative, counts as 1 too.
double ScaleFactor() {
    bool ok = false;
    const double factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok && factor > 0 ? factor : 1.0;
}

QStringList MissingFrameEdges(const QImage& image, const QRectF& device, const QColor& background) {
    return MissingFrameEdges(image, device, background, background);
}

QStringList MissingFrameEdges(const QImage& image, const QRectF& device, const QColor& background,
                              const QColor& inside) {
    // The band where each edge may lie: the device pixels on either side of its position.
    const int left = static_cast<int>(std::floor(device.left()));
    const int top = static_cast<int>(std::floor(device.top()));
    // right() is the position just past the rectangle, hence the step back to the last pixel it
    // touches: left 15 and width 37.5 end at 52.5, which rounds up to 53 and gives column 52.
    const int right = static_cast<int>(std::ceil(device.right())) - 1;
    const int bottom = static_cast<int>(std::ceil(device.bottom())) - 1;
    struct Edge {
        const char* name;
        bool horizontal;
        int at; // row or column of the edge
    };
    const Edge edges[] = {{"top", true, top},
                          {"bottom", true, bottom},
                          {"left", false, left},
                          {"right", false, right}};
    QStringList missing;
    for (const Edge& edge : edges) {
        // Corners are left out: a neighbouring edge would count for this one there.
        const int from = (edge.horizontal ? left : top) + 3;
        const int to = (edge.horizontal ? right : bottom) - 3;
        int found = 0;
        for (int along = from; along <= to; ++along) {
            bool hit = false;
            // Looking one pixel to either side absorbs the rounding of a line at a fractional
            // position. One hit is enough for this step along the edge.
            for (int across = edge.at - 1; across <= edge.at + 1 && !hit; ++across) {
                const int x = edge.horizontal ? along : across;
                const int y = edge.horizontal ? across : along;
                hit = Differs(image, x, y, background) && Differs(image, x, y, inside);
            }
            found += hit ? 1 : 0;
        }
        const int length = to - from + 1;
        // Nine tenths of the length must be hit, reckoned in integers: of 94 pixels, 85 pass (850
        // against 846) and 84 do not. A control too small to leave anything between its corners
        // has the edge reported as missing.
        if (length <= 0 || found * 10 < length * 9)
            missing << QString::fromLatin1(edge.name);
    }
    return missing;
}

QRect InkExtent(const QImage& image, const QRect& area, const QColor& background) {
    int first = -1;
    int last = -1;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (Differs(image, x, y, background)) {
                if (first < 0)
                    first = x;
                last = x;
                // One differing pixel settles the column, so the rest of it is skipped.
                break;
            }
        }
    }
    if (first < 0)
        return {};
    // Both corners are inclusive, so the width is last - first + 1. The height is simply that of
    // the area, not of the ink.
    return QRect(QPoint(first, area.top()), QPoint(last, area.bottom()));
}

int WholeTextInkWidth(const QString& text, const QFont& font, double ratio) {
    const QFontMetrics metrics(font);
    // The 8 extra units leave a margin of 4 on each side, so strokes reaching beyond the advance
    // width are not cut off.
    QImage image((QSizeF(metrics.horizontalAdvance(text) + 8, metrics.height()) * ratio).toSize(),
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    {
        // The painter lives in its own scope so that it has finished with the image before the ink
        // is measured.
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(4, metrics.ascent()), text);
    }
    return InkExtent(image, image.rect(), Qt::white).width();
}

EntryInk ListEntryInk(QAbstractItemView& list, const QModelIndex& entry, const QString& text) {
    const double ratio = list.devicePixelRatioF();
    // The viewport is grabbed rather than the list, because visualRect answers in viewport
    // coordinates.
    const QImage image = Grab(*list.viewport());
    const QRect r = list.visualRect(entry);
    const QRect area((QRectF(r).topLeft() * ratio).toPoint(), (QSizeF(r.size()) * ratio).toSize());
    // The entry's own background, at its right end where no text reaches.
    const QColor background = image.pixelColor(area.right() - 1, area.top() + 1);
    return {InkExtent(image, area, background).width(),
            WholeTextInkWidth(text, list.font(), ratio)};
}

} // namespace uitest
