// SPDX-License-Identifier: MIT
// The pictures compiled into the program are built from the SVG sources with their texts turned
// into outlines in the controls' font: they must draw as the sources do set in that font, at 1x
// and on a 2x screen.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

QStringList SourcePictures() {
    return QDir(QStringLiteral(CB_PICTURE_SOURCES))
        .entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
}

// The source with every text set in the controls' font, whatever family it names.
QByteArray InDialogFont(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression family(QStringLiteral(R"(font-family="[^"]*")"));
    return QString::fromUtf8(file.readAll())
        .replace(family, QStringLiteral("font-family=\"" CLOCKBENCH_DIALOG_FONT "\""))
        .toUtf8();
}

// Drawn as a picture control draws it: into a transparent image of the control's size in
// device pixels.
QImage Render(const QByteArray& svg, QSizeF size, qreal ratio) {
    QSvgRenderer renderer(svg);
    QImage image((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), size));
    return image;
}

int Difference(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

TEST(BuiltPictures, DrawAsTheirSourcesWithinAntiAliasing) {
    const QStringList names = SourcePictures();
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        const QString source = QStringLiteral(CB_PICTURE_SOURCES "/") + name;
        const QString built = QStringLiteral(":/pictures/") + name;
        ASSERT_TRUE(QFile::exists(built)) << name.toStdString();
        // About the size the pages show them at.
        const QSizeF size = QSizeF(QSvgRenderer(source).defaultSize()) * 1.5;
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(name.toStdString() + " at " + std::to_string(ratio) + "x");
            QFile builtFile(built);
            ASSERT_TRUE(builtFile.open(QIODevice::ReadOnly));
            const QImage expected = Render(InDialogFont(source), size, ratio);
            const QImage actual = Render(builtFile.readAll(), size, ratio);
            ASSERT_EQ(actual.size(), expected.size());
            // Edges may differ by a shade where the outline and the glyph are rasterised
            // apart; a missing, moved, recoloured or differently shaped letter changes whole
            // strokes, many pixels by far more.
            int worst = 0;
            qint64 shaded = 0;
            for (int y = 0; y < expected.height(); ++y) {
                const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
                const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
                for (int x = 0; x < expected.width(); ++x) {
                    const int d = Difference(e[x], a[x]);
                    worst = std::max(worst, d);
                    shaded += d > 24 ? 1 : 0;
                }
            }
            const qint64 pixels = qint64(expected.width()) * expected.height();
            EXPECT_LE(worst, 64);
            EXPECT_LE(shaded * 100, pixels) << shaded << " of " << pixels << " pixels differ";
        }
    }
}

TEST(BuiltPictures, NeedNoFontToDraw) {
    for (const QString& name : SourcePictures()) {
        QFile built(QStringLiteral(":/pictures/") + name);
        ASSERT_TRUE(built.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_FALSE(built.readAll().contains("<text")) << name.toStdString();
    }
}

} // namespace
