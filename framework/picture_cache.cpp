// SPDX-License-Identifier: MIT
#include "framework/picture_cache.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// File layout: this tag, then width and height in device pixels (32-bit, host order), a checksum
// of the pixels (64-bit), then the premultiplied ARGB pixels row by row. Only this machine reads
// it back.
constexpr char kTag[8] = {'C', 'B', 'P', 'I', 'C', '2', '\n', '\0'};
constexpr qint64 kHeaderSize = sizeof kTag + 2 * sizeof(qint32) + sizeof(std::uint64_t);

// Over the pixels as they are kept: a file whose pixels were replaced but whose header and size
// were left is drawn afresh, not shown as garbage at every start. Four independent lanes of a
// multiply-xor hash, 32 bytes a step, cost a fraction of reading the file.
std::uint64_t Checksum(const uchar* data, qint64 size) {
    std::uint64_t lane[4] = {0x9e3779b97f4a7c15ULL, 0xc2b2ae3d27d4eb4fULL, 0x165667b19e3779f9ULL,
                             0x27d4eb2f165667c5ULL};
    constexpr std::uint64_t kPrime = 0x100000001b3ULL;
    qint64 i = 0;
    for (; i + 32 <= size; i += 32) {
        for (int k = 0; k < 4; ++k) {
            std::uint64_t word;
            std::memcpy(&word, data + i + qint64{8} * k, sizeof word);
            lane[k] = (lane[k] ^ word) * kPrime;
        }
    }
    std::uint64_t hash = static_cast<std::uint64_t>(size);
    for (const std::uint64_t l : lane)
        hash = (hash ^ (l ^ (l >> 31))) * kPrime;
    for (; i < size; ++i)
        hash = (hash ^ data[i]) * kPrime;
    return hash ^ (hash >> 29);
}

// Opened only when it is a regular file: no link followed and no wait on a FIFO or a device put
// where a picture was kept, which would stop the program before its window shows.
int OpenKept(const QString& file) {
    const int fd =
        ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool ReadAll(int fd, char* into, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, into, static_cast<std::size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        into += n;
        size -= n;
    }
    return true;
}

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
    const int fd = OpenKept(file);
    if (fd < 0)
        return {};
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};
    const qint64 bytes = qint64(pixels.width()) * pixels.height() * 4;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size != kHeaderSize + bytes)
        return {};
    char header[kHeaderSize];
    if (!ReadAll(fd, header, kHeaderSize) || std::memcmp(header, kTag, sizeof kTag) != 0)
        return {};
    qint32 width = 0;
    qint32 height = 0;
    std::uint64_t checksum = 0;
    std::memcpy(&width, header + sizeof kTag, sizeof width);
    std::memcpy(&height, header + sizeof kTag + sizeof width, sizeof height);
    std::memcpy(&checksum, header + sizeof kTag + 2 * sizeof width, sizeof checksum);
    if (width != pixels.width() || height != pixels.height())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() || image.bytesPerLine() != qsizetype{width} * 4 ||
        !ReadAll(fd, reinterpret_cast<char*>(image.bits()), bytes) ||
        Checksum(image.constBits(), bytes) != checksum)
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
    // A new file of our own: whatever lay at that name (a FIFO, a link) is neither opened nor
    // followed.
    const QByteArray part = QFile::encodeName(
        QStringLiteral("%1.%2.part").arg(file).arg(QCoreApplication::applicationPid()));
    ::unlink(part.constData());
    const int fd =
        ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    QFile out;
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(part.constData());
        return;
    }
    const qint64 row = qint64(image.width()) * 4;
    // The pixels as one block, as Load reads them; an image of this format has no padding.
    const bool packed = image.bytesPerLine() == row;
    const std::uint64_t checksum = packed ? Checksum(image.constBits(), row * image.height()) : 0;
    const qint32 size[2] = {image.width(), image.height()};
    bool written =
        packed && out.write(kTag, sizeof kTag) == sizeof kTag &&
        out.write(reinterpret_cast<const char*>(size), sizeof size) == sizeof size &&
        out.write(reinterpret_cast<const char*>(&checksum), sizeof checksum) == sizeof checksum &&
        out.write(reinterpret_cast<const char*>(image.constBits()), row * image.height()) ==
            row * image.height();
    out.close();
    if (!written || out.error() != QFileDevice::NoError ||
        std::rename(part.constData(), QFile::encodeName(file).constData()) != 0)
        ::unlink(part.constData());
}

struct BuiltTable {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};
BuiltTable g_built;

std::uint32_t Word(const unsigned char* at) {
    std::uint32_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
}

// n copies of a pixel, four at a time where the processor has 16-byte stores (a built picture is
// mostly long runs of one colour).
void Fill(std::uint32_t* out, std::size_t n, std::uint32_t pixel) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(static_cast<int>(pixel));
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), four);
    }
#endif
    for (; i < n; ++i)
        out[i] = pixel;
}

// A picture's image in memory of its own, asked to be backed by huge pages where it is large:
// decoding it then faults once per 2 MB instead of once per 4 KB page (the diagram at 2x was
// 1,600 of the start's 5,000 page faults). Anywhere that fails, an ordinary image.
QImage PictureImage(QSize pixels) {
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    const std::size_t bytes = std::size_t(pixels.width()) * std::size_t(pixels.height()) * 4;
    if (bytes < kHuge / 2 || pixels.width() > (1 << 15))
        return QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    const std::size_t length = (bytes + kHuge - 1) / kHuge * kHuge;
    // One huge page more than needed, so that a start on a 2 MB boundary lies within.
    void* raw =
        ::mmap(nullptr, length + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    auto* const first = static_cast<unsigned char*>(raw);
    auto* const start = reinterpret_cast<unsigned char*>(
        (reinterpret_cast<std::uintptr_t>(first) + kHuge - 1) & ~(kHuge - 1));
    if (start != first)
        ::munmap(first, static_cast<std::size_t>(start - first));
    const std::size_t tail = static_cast<std::size_t>(first + length + kHuge - (start + length));
    if (tail != 0)
        ::munmap(start + length, tail);
    ::madvise(start, length, MADV_HUGEPAGE);
    struct Mapping {
        void* at;
        std::size_t length;
    };
    auto* mapping = new Mapping{start, length};
    QImage image(
        start, pixels.width(), pixels.height(), qsizetype{pixels.width()} * 4,
        QImage::Format_ARGB32_Premultiplied,
        [](void* info) {
            auto* m = static_cast<Mapping*>(info);
            ::munmap(m->at, m->length);
            delete m;
        },
        mapping);
    if (image.isNull()) {
        ::munmap(start, length);
        delete mapping;
        return QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    }
    return image;
}

// The picture `stem` at exactly `pixels` from the table of built pictures, or a null image.
// The table is this build's own output; it is read with every bound checked all the same.
QImage Built(const QString& stem, QSize pixels) {
    constexpr std::size_t kEntry = 48 + 4 * sizeof(std::uint32_t);
    const unsigned char* t = g_built.data;
    if (t == nullptr || g_built.size < 12 || std::memcmp(t, "CBRNDR1\n", 8) != 0)
        return {};
    const std::uint32_t count = Word(t + 8);
    if (count > (g_built.size - 12) / kEntry)
        return {};
    const QByteArray name = stem.toUtf8();
    if (name.size() >= 48)
        return {};
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* e = t + 12 + i * kEntry;
        if (std::memcmp(e, name.constData(), static_cast<std::size_t>(name.size())) != 0 ||
            e[name.size()] != 0 || Word(e + 48) != std::uint32_t(pixels.width()) ||
            Word(e + 52) != std::uint32_t(pixels.height()))
            continue;
        const std::uint32_t offset = Word(e + 56);
        const std::uint32_t length = Word(e + 60);
        if (offset > g_built.size || length > g_built.size - offset || length % 4 != 0)
            return {};
        QImage image = PictureImage(pixels);
        if (image.isNull() || image.bytesPerLine() != qsizetype{pixels.width()} * 4)
            return {};
        auto* out = reinterpret_cast<std::uint32_t*>(image.bits());
        const std::size_t total = std::size_t(pixels.width()) * std::size_t(pixels.height());
        std::size_t done = 0;
        const unsigned char* in = t + offset;
        const unsigned char* const end = in + length;
        while (in < end) {
            const std::uint32_t control = Word(in);
            in += 4;
            const std::size_t n = control >> 1;
            if (n > total - done)
                return {};
            if (control & 1) {
                if (end - in < 4)
                    return {};
                Fill(out + done, n, Word(in));
                in += 4;
            } else {
                if (std::size_t(end - in) < n * 4)
                    return {};
                std::memcpy(out + done, in, n * 4);
                in += n * 4;
            }
            done += n;
        }
        return done == total ? image : QImage();
    }
    return {};
}

} // namespace

QImage BuiltPicture(const QString& name, QSize pixels) {
    return Built(name, pixels);
}

void UseBuiltPictures(const unsigned char* table, std::size_t size) {
    g_built = {table, size};
}

QString PictureCacheDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/clockbench/pictures");
}

QImage RenderPicture(const QByteArray& svg, QSize pixels) {
    // Through Qt's SVG image plugin, loaded only when a picture is rendered at all: the program
    // then need not link the SVG library, which every start would pay to load.
    QBuffer buffer;
    buffer.setData(svg);
    QImageReader reader(&buffer, "svg");
    reader.setScaledSize(pixels);
    QImage image = reader.read();
    if (image.size() != pixels)
        return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QPixmap RenderedPicture(const QString& path, QSizeF size, qreal ratio) {
    const QSize pixels = (size * ratio).toSize();
    if (pixels.isEmpty())
        return {}; // a control with no room shows nothing, and asks again only at a new size
    const QString stem = QFileInfo(path).completeBaseName();
    if (path.startsWith(QStringLiteral(":/pictures/"))) {
        QImage built = Built(stem, pixels);
        if (!built.isNull()) {
            QPixmap pixmap = QPixmap::fromImage(std::move(built), Qt::NoOpaqueDetection);
            pixmap.setDevicePixelRatio(ratio);
            return pixmap;
        }
    }
    QFile source(path);
    const QByteArray contents =
        !path.isEmpty() && source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
    // A picture that still holds text draws with whatever fonts are installed at the time.
    static constexpr char kText[] = "<text";
    const bool hasText = ::memmem(contents.constData(), static_cast<std::size_t>(contents.size()),
                                  kText, sizeof kText - 1) != nullptr;
    const bool keep = !contents.isEmpty() && !hasText;
    const QString version = keep ? Version(contents) : QString();
    const QString file = keep ? CacheFile(stem, version, pixels, ratio) : QString();
    if (keep) {
        QPixmap kept = Load(file, pixels, ratio);
        if (!kept.isNull())
            return kept;
    }

    QImage image = contents.isEmpty() ? QImage() : RenderPicture(contents, pixels);
    if (!image.isNull() && keep)
        Store(file, stem, version, image);
    if (image.isNull()) {
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image), Qt::NoOpaqueDetection);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}
