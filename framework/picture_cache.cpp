// SPDX-License-Identifier: MIT
#include "framework/picture_cache.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// File layout: this tag, then width and height in device pixels (32-bit, host order), then the
// premultiplied ARGB pixels row by row. Only this machine reads it back.
constexpr char kTag[8] = {'C', 'B', 'P', 'I', 'C', '1', '\n', '\0'};
constexpr qint64 kHeaderSize = sizeof kTag + 2 * sizeof(qint32);

// A picture is named by what it draws (64-bit FNV-1a over its bytes and the Qt version), so
// that a changed picture is never taken for the old one. Not a defence against anyone: the
// cache is the user's own; a cryptographic hash cost more than the drawing it saves.
QString Version(const QByteArray& contents) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto add = [&hash](QByteArrayView bytes) {
        for (const char c : bytes) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001b3ULL;
        }
    };
    add(contents);
    add(QByteArrayView(qVersion()));
    return QStringLiteral("%1").arg(hash, 16, 16, QLatin1Char('0'));
}

// <picture>-<version>-<width>x<height>@<ratio>.argb
QString CacheFile(const QString& stem, const QString& version, QSize pixels, qreal ratio) {
    return QStringLiteral("%1/%2-%3-%4x%5@%6.argb")
        .arg(PictureCacheDirectory(), stem, version)
        .arg(pixels.width())
        .arg(pixels.height())
        .arg(ratio);
}

QPixmap Load(const QString& file, QSize pixels, qreal ratio) {
    QFile in(file);
    const qint64 bytes = qint64(pixels.width()) * pixels.height() * 4;
    if (!in.open(QIODevice::ReadOnly) || in.size() != kHeaderSize + bytes)
        return {};
    char header[kHeaderSize];
    if (in.read(header, kHeaderSize) != kHeaderSize || std::memcmp(header, kTag, sizeof kTag) != 0)
        return {};
    qint32 width = 0;
    qint32 height = 0;
    std::memcpy(&width, header + sizeof kTag, sizeof width);
    std::memcpy(&height, header + sizeof kTag + sizeof width, sizeof height);
    if (width != pixels.width() || height != pixels.height())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() || image.bytesPerLine() != width * 4 ||
        in.read(reinterpret_cast<char*>(image.bits()), bytes) != bytes)
        return {};
    // Kept pictures have transparent corners as often as not; looking for them would read the
    // whole image once more.
    QPixmap pixmap = QPixmap::fromImage(std::move(image), Qt::NoOpaqueDetection);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

void Store(const QString& file, const QString& stem, const QString& version, const QImage& image) {
    QDir directory(PictureCacheDirectory());
    if (!directory.mkpath(QStringLiteral(".")))
        return;
    // Earlier versions of the same picture are drawn no more.
    static const QRegularExpression kept(QStringLiteral("^[0-9a-f]{16}-\\d+x\\d+@[0-9.]+\\.argb$"));
    const QString current = version + u'-';
    for (const QString& name :
         directory.entryList({stem + QStringLiteral("-*.argb")}, QDir::Files)) {
        const QString rest = name.mid(stem.size() + 1);
        if (kept.match(rest).hasMatch() && !rest.startsWith(current))
            directory.remove(name);
    }
    // Written beside and renamed into place, so that a reader never sees half a file. Not
    // synced to disk: a file cut short by a crash fails the size check and is drawn again, and
    // waiting for the disk would cost the first start more than the drawing.
    QFile out(QStringLiteral("%1.%2.part").arg(file).arg(QCoreApplication::applicationPid()));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const qint32 size[2] = {image.width(), image.height()};
    bool written = out.write(kTag, sizeof kTag) == sizeof kTag &&
                   out.write(reinterpret_cast<const char*>(size), sizeof size) == sizeof size;
    for (int y = 0; written && y < image.height(); ++y) {
        const qint64 row = qint64(image.width()) * 4;
        written = out.write(reinterpret_cast<const char*>(image.constScanLine(y)), row) == row;
    }
    out.close();
    if (!written || out.error() != QFileDevice::NoError ||
        std::rename(QFile::encodeName(out.fileName()).constData(),
                    QFile::encodeName(file).constData()) != 0)
        out.remove();
}

} // namespace

QString PictureCacheDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/clockbench/pictures");
}

QPixmap RenderedPicture(const QString& path, QSvgRenderer& renderer, QSizeF size, qreal ratio) {
    const QSize pixels = (size * ratio).toSize();
    if (pixels.isEmpty())
        return {}; // a control with no room shows nothing, and asks again only at a new size
    QFile source(path);
    const QByteArray contents =
        !path.isEmpty() && source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
    // A picture that still holds text draws with whatever fonts are installed at the time.
    static constexpr char kText[] = "<text";
    const bool hasText = ::memmem(contents.constData(), static_cast<std::size_t>(contents.size()),
                                  kText, sizeof kText - 1) != nullptr;
    const bool keep = !contents.isEmpty() && !hasText;
    const QString stem = QFileInfo(path).completeBaseName();
    const QString version = keep ? Version(contents) : QString();
    const QString file = keep ? CacheFile(stem, version, pixels, ratio) : QString();
    if (keep) {
        QPixmap kept = Load(file, pixels, ratio);
        if (!kept.isNull())
            return kept;
    }

    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    if (!renderer.isValid() && !contents.isEmpty())
        renderer.load(contents); // the bytes read above, not the file once more
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), size));
        painter.end();
        if (keep)
            Store(file, stem, version, image);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image), Qt::NoOpaqueDetection);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}
