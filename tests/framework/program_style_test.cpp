// SPDX-License-Identifier: MIT
// The program's style paints exactly what Fusion paints, and at 1x paints a tall tab widget's
// frame without handing any of it to Qt's worker threads.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRegion>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

#include "framework/program_style.h"

namespace {

// A sheet-sized tab widget, every row of it painted by its frame.
std::unique_ptr<QTabWidget> TallTabs(QStyle* style) {
    auto tabs = std::make_unique<QTabWidget>();
    tabs->setStyle(style);
    for (const char* name : {"One", "Two", "Three"}) {
        auto* page = new QWidget;
        page->setStyle(style);
        (new QVBoxLayout(page))->addWidget(new QLabel(QString::fromLatin1(name)));
        tabs->addTab(page, QString::fromLatin1(name));
    }
    tabs->resize(480, 360);
    return tabs;
}

QImage Painted(QWidget& widget, qreal ratio, const QRegion& region = {}) {
    QImage image((QSizeF(widget.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    widget.render(&painter, QPoint(), region);
    return image;
}

// The tab widget's frame as its paint event draws it, on a device of the given ratio.
void PaintFrame(const QStyle& style, const QTabWidget& tabs, qreal ratio) {
    QImage image((QSizeF(tabs.size()) * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    QStyleOptionTabWidgetFrame option;
    option.initFrom(&tabs);
    option.rect = tabs.rect();
    style.drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, &tabs);
}

int Threads() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

TEST(ProgramStyle, PaintsWhatFusionPaintsAtEveryScaleAndClip) {
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ProgramStyle program;
    auto plain = TallTabs(fusion.get());
    auto banded = TallTabs(&program);
    const struct {
        qreal ratio;
        QRegion region;
    } cases[] = {
        {1.0, {}},
        {2.0, {}},
        {1.25, {}},
        // A clip of two pieces, cutting through bands at odd rows: the bands meet the clip.
        {1.0, QRegion(0, 37, 480, 101) + QRegion(200, 211, 97, 149)},
        {2.0, QRegion(13, 5, 300, 333)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        const QImage want = Painted(*plain, c.ratio, c.region);
        const QImage got = Painted(*banded, c.ratio, c.region);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
    }
}

TEST(ProgramStyle, TallFrameStaysOnThePaintingThread) {
    ProgramStyle program;
    auto banded = TallTabs(&program);
    // The frame alone, at 1x (above it the style leaves the frame to Qt, which costs fewer
    // instructions there).
    const int before = Threads();
    PaintFrame(program, *banded, 1.0);
    EXPECT_EQ(Threads(), before);

    // The same frame through Fusion alone shows that the count can tell: Qt starts a worker.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    PaintFrame(*fusion, *banded, 1.0);
    if (Threads() == before)
        GTEST_SKIP() << "this Qt paints the frame on the calling thread by itself";
}

} // namespace
