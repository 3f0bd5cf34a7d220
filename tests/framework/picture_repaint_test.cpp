// SPDX-License-Identifier: MIT
// A picture repaints only the parts asked for (a lamp over the block diagram asks for a small
// square every second); what such a repaint leaves on the screen must be the picture itself.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include "framework/control_widgets.h"
#include "framework/dialog_template.h"
#include "tests/support/ui/ui.h"

namespace {

// Eight stripes of different colours across, so that a part taken from the wrong place shows.
QByteArray Stripes() {
    QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="80" height="40" )"
                     R"(viewBox="0 0 80 40">)";
    for (int i = 0; i < 8; ++i)
        svg += QStringLiteral(R"(<rect x="%1" y="0" width="10" height="40" fill="#%2%3%4"/>)")
                   .arg(i * 10)
                   .arg(i * 30 % 256, 2, 16, QLatin1Char('0'))
                   .arg(255 - i * 30, 2, 16, QLatin1Char('0'))
                   .arg(i * 90 % 256, 2, 16, QLatin1Char('0'))
                   .toLatin1();
    return svg + "</svg>";
}

TEST(PictureRepaint, UncoveredPartShowsThePictureBeneath) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(directory.path()));
    const QString path = directory.filePath(QStringLiteral("stripes.svg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Stripes());
    file.close();

    QWidget window;
    window.resize(200, 120);
    const ControlTemplate control{ControlKind::Picture, 1, "", 0, 0, 0, 0, style::Sunken};
    auto* picture = new StaticControl(control, &window);
    picture->setPicture(path);
    picture->setGeometry(33, 21, 162, 82); // the picture within a frame, off the window's origin
    auto* cover = new QWidget(&window);
    cover->setAutoFillBackground(true);
    QPalette green;
    green.setColor(QPalette::Window, Qt::green);
    cover->setPalette(green);
    cover->setGeometry(70, 40, 37, 23); // across a stripe edge
    window.show();
    uitest::PumpEvents(50);
    ASSERT_TRUE(window.windowHandle() && window.windowHandle()->isExposed());

    cover->hide(); // the picture repaints what the cover leaves, and only that
    uitest::PumpEvents(50);
    const QImage screen = window.screen()->grabWindow(window.winId()).toImage();
    // The picture as the renderer draws it at the control's inside, as the oracle.
    const QRect inside = picture->contentsRect().translated(picture->pos());
    QImage expected(inside.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        QSvgRenderer renderer(path);
        QPainter painter(&expected);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(inside.size())));
    }
    ASSERT_FALSE(screen.isNull());
    int compared = 0;
    for (int y = 40; y < 63; ++y) {
        for (int x = 70; x < 107; ++x) {
            ASSERT_EQ(screen.pixel(x, y), expected.pixel(QPoint(x, y) - inside.topLeft()))
                << x << "," << y;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 37 * 23);
}

} // namespace
