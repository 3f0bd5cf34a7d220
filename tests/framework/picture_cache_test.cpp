// SPDX-License-Identifier: MIT
// Pictures kept between runs: what comes back from the cache is what the renderer draws, a
// changed picture is drawn afresh, and a damaged cache file costs only the time to redraw.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "framework/picture_cache.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Square(const char* colour) {
    return QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10" )"
                      R"(viewBox="0 0 20 10"><circle cx="5" cy="5" r="4" fill=")") +
           colour + R"("/></svg>)";
}

class PictureCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path()));
        path = home.filePath(QStringLiteral("lamp.svg"));
    }
    void Write(const QByteArray& svg) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(svg);
    }
    QImage Draw(QSizeF size, qreal ratio) {
        const QPixmap pixmap = RenderedPicture(path, size, ratio);
        EXPECT_EQ(pixmap.devicePixelRatio(), ratio);
        return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    QStringList Kept() const {
        return QDir(PictureCacheDirectory()).entryList({QStringLiteral("*.argb")}, QDir::Files);
    }
    QTemporaryDir home;
    QString path;
};

TEST_F(PictureCacheTest, KeptPictureIsWhatTheRendererDraws) {
    Write(Square("#ff0000"));
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage drawn = Draw(QSizeF(40, 20), ratio);
        ASSERT_EQ(drawn.size(), QSize(40, 20) * ratio);
        EXPECT_EQ(drawn.pixelColor(drawn.width() / 4, drawn.height() / 2), QColor(255, 0, 0));
        EXPECT_EQ(drawn.pixelColor(drawn.width() - 1, 0).alpha(), 0);
        const QImage kept = Draw(QSizeF(40, 20), ratio);
        EXPECT_EQ(kept, drawn);
    }
    EXPECT_EQ(Kept().size(), 2); // one per scale
}

TEST_F(PictureCacheTest, ChangedPictureIsDrawnAfreshAndTheOldOneDropped) {
    Write(Square("#ff0000"));
    Draw(QSizeF(40, 20), 1.0);
    const QStringList before = Kept();
    Write(Square("#0000ff"));
    const QImage drawn = Draw(QSizeF(40, 20), 1.0);
    EXPECT_EQ(drawn.pixelColor(10, 10), QColor(0, 0, 255));
    const QStringList after = Kept();
    ASSERT_EQ(after.size(), 1);
    EXPECT_NE(after, before);
}

TEST_F(PictureCacheTest, DamagedFileIsDrawnAgain) {
    Write(Square("#00ff00"));
    const QImage drawn = Draw(QSizeF(40, 20), 1.0);
    ASSERT_EQ(Kept().size(), 1);
    const QString file = PictureCacheDirectory() + u'/' + Kept().front();
    const qint64 whole = QFileInfo(file).size();
    for (const qint64 length : {qint64(0), qint64(7), whole - 1}) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(QFile::resize(file, length));
        EXPECT_EQ(Draw(QSizeF(40, 20), 1.0), drawn);
        EXPECT_EQ(QFileInfo(file).size(), whole); // kept again, whole
    }
    QFile garbage(file);
    ASSERT_TRUE(garbage.open(QIODevice::ReadWrite));
    garbage.write("NOTAPIC!");
    garbage.close();
    EXPECT_EQ(Draw(QSizeF(40, 20), 1.0), drawn);
}

// One byte changed anywhere in the kept pixels is found: in each of the checksum's four lanes of
// eight bytes, at the start, in the middle and at the end of the pixels.
TEST_F(PictureCacheTest, OneChangedByteAnywhereInThePixelsIsDrawnAgain) {
    Write(Square("#00ff00"));
    const QImage drawn = Draw(QSizeF(40, 20), 1.0);
    ASSERT_EQ(Kept().size(), 1);
    const QString file = PictureCacheDirectory() + u'/' + Kept().front();
    const qint64 pixels = qint64(drawn.sizeInBytes());
    const qint64 header = QFileInfo(file).size() - pixels;
    ASSERT_GT(header, 0);
    const qint64 middle = pixels / 2 / 32 * 32;
    for (const qint64 at : {qint64(0), qint64(8), qint64(16), qint64(24), middle + 1, middle + 10,
                            middle + 19, middle + 31, pixels - 1}) {
        SCOPED_TRACE(at);
        {
            QFile kept(file);
            ASSERT_TRUE(kept.open(QIODevice::ReadWrite));
            ASSERT_TRUE(kept.seek(header + at));
            char byte = 0;
            ASSERT_TRUE(kept.getChar(&byte));
            ASSERT_TRUE(kept.seek(header + at));
            ASSERT_TRUE(kept.putChar(static_cast<char>(byte ^ 0x01)));
        }
        EXPECT_EQ(Draw(QSizeF(40, 20), 1.0), drawn);
    }
}

// Whatever another program puts where a picture was kept, the program starts and shows the
// picture as the renderer draws it.
TEST_F(PictureCacheTest, KeptFileReplacedIsDrawnAgain) {
    Write(Square("#00ff00"));
    const QImage drawn = Draw(QSizeF(40, 20), 1.0);
    ASSERT_EQ(Kept().size(), 1);
    const QString file = PictureCacheDirectory() + u'/' + Kept().front();
    const QByteArray name = QFile::encodeName(file);

    // Pixels replaced, header and size kept.
    {
        QFile kept(file);
        ASSERT_TRUE(kept.open(QIODevice::ReadWrite));
        const qint64 size = kept.size();
        ASSERT_TRUE(kept.seek(size - 400));
        kept.write(QByteArray(400, '\x7f'));
    }
    EXPECT_EQ(Draw(QSizeF(40, 20), 1.0), drawn);
    EXPECT_EQ(Draw(QSizeF(40, 20), 1.0), drawn) << "kept again, whole";

    // A link to a picture of the same size kept for another colour: not followed.
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    const QString red = path;
    path = other.filePath(QStringLiteral("other.svg")); // kept beside, not in place of, the first
    Write(Square("#0000ff"));
    Draw(QSizeF(40, 20), 1.0);
    path = red;
    QStringList blue = Kept();
    blue.removeAll(QFileInfo(file).fileName());
    ASSERT_EQ(blue.size(), 1);
    ASSERT_EQ(::unlink(name.constData()), 0);
    ASSERT_EQ(
        ::symlink(QFile::encodeName(PictureCacheDirectory() + u'/' + blue.front()).constData(),
                  name.constData()),
        0);
    EXPECT_EQ(Draw(QSizeF(40, 20), 1.0), drawn);

    // A FIFO: opening it to read would wait for a writer that never comes.
    ASSERT_EQ(::unlink(name.constData()), 0);
    ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
    auto drawing = std::async(std::launch::async, [&] { return Draw(QSizeF(40, 20), 1.0); });
    if (drawing.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "blocked on the FIFO";
        const int writer = ::open(name.constData(), O_WRONLY); // lets the reader go
        drawing.wait();
        ::close(writer);
    } else {
        EXPECT_EQ(drawing.get(), drawn);
    }
}

TEST_F(PictureCacheTest, UnreadablePictureDrawsNothingAndKeepsNothing) {
    const QImage drawn = Draw(QSizeF(40, 20), 1.0); // no file at the path
    ASSERT_EQ(drawn.size(), QSize(40, 20));
    EXPECT_EQ(drawn.pixelColor(10, 10).alpha(), 0);
    EXPECT_TRUE(Kept().isEmpty());
}

} // namespace
