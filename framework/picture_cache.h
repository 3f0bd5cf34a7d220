// SPDX-License-Identifier: MIT
// Pictures rendered once per picture, size and scale and kept on disk between runs. Internal to
// the dialog layer.
#pragma once

#include <QPixmap>
#include <QSizeF>
#include <QString>

class QSvgRenderer;

// The SVG at `path` rendered at `size` (logical pixels) for a screen of device pixel ratio
// `ratio`. It comes from the user's cache when the same picture (by its contents) was rendered
// there at that size before, by the same Qt; otherwise `renderer` is loaded from `path` if it is
// not yet, draws it, and the result is kept for the next start. Drawing the block diagram and
// the switches was a third of the program's way to its first frame. A picture that cannot be
// read or drawn gives a transparent pixmap; a cache that cannot be read or written is only slow.
QPixmap RenderedPicture(const QString& path, QSvgRenderer& renderer, QSizeF size, qreal ratio);

// Where the rendered pictures are kept: $XDG_CACHE_HOME/clockbench/pictures (else
// ~/.cache/clockbench/pictures).
QString PictureCacheDirectory();
