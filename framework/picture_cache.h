// SPDX-License-Identifier: MIT
// Pictures rendered once per picture, size and scale and kept on disk between runs. Internal to
// the dialog layer.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QSizeF>
#include <QString>

#include <cstddef>

// The SVG at `path` rendered at `size` (logical pixels) for a screen of device pixel ratio
// `ratio`. It comes from the pictures built with the program, else from the user's cache when the
// same picture (by its contents) was rendered there at that size before, by the same Qt;
// otherwise it is rendered, and the result kept for the next start. Drawing the block diagram and
// the switches was a third of the program's way to its first frame. A picture that cannot be
// read or drawn gives a transparent pixmap; a cache that cannot be read or written is only slow.
QPixmap RenderedPicture(const QString& path, QSizeF size, qreal ratio);
// The SVG document drawn whole into `pixels` (premultiplied ARGB, transparent where it draws
// nothing), as the build renders and the cache keeps it; a null image when it cannot be drawn.
QImage RenderPicture(const QByteArray& svg, QSize pixels);

// The pictures rendered when the program was built (tools/picture_renders: each template's
// pictures at their controls' sizes, for the common screen scales). The program hands over its
// table before its first window; RenderedPicture then takes a compiled-in picture of the size
// asked for from it, and renders (or reads from the cache) only what it lacks: another size, a
// font other than the one built with, another scale. The table is not copied.
void UseBuiltPictures(const unsigned char* table, std::size_t size);
// The picture `name` (":/pictures/<name>.svg") rendered at exactly `pixels` when the program was
// built, or a null image.
QImage BuiltPicture(const QString& name, QSize pixels);
// The table of this build (from the library cb_built_pictures, which only the program links).
void UseBuiltPicturesOfThisBuild();

// Where the rendered pictures are kept: $XDG_CACHE_HOME/clockbench/pictures (else
// ~/.cache/clockbench/pictures).
QString PictureCacheDirectory();
