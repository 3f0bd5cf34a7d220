// SPDX-License-Identifier: MIT
// The pictures rendered when the program was built are the ones it shows: for every picture of
// every dialog template, at the size the dialog layer gives its control, on screens of the
// common scales, the compiled-in picture is taken (nothing rendered, nothing kept on disk) and
// is exactly what rendering the picture then would draw.
#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "framework/afx.h"
#include "framework/control_widgets.h"
#include "framework/dialog_units.h"
#include "framework/picture_cache.h"
#include "resources/all_templates.h"

namespace {

class Shown : public CDialog {
public:
    explicit Shown(const DialogTemplate& tmpl) : CDialog(tmpl, QStringLiteral("Shown")) {}
    bool Create() { return CreateWindow(nullptr); }
};

QImage Drawn(const QString& path, QSizeF size, qreal ratio) {
    return RenderedPicture(path, size, ratio)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST(BuiltPictures, AreTheOnesShownAndWhatTheRendererDraws) {
    // As the program starts.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(DialogFont());
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    int pictures = 0;
    for (const NamedTemplate& named : AllTemplates()) {
        Shown dialog(named.get());
        ASSERT_TRUE(dialog.Create());
        for (const StaticControl* control :
             dialog.GetSafeHwnd()->findChildren<StaticControl*>(Qt::FindDirectChildrenOnly)) {
            if (control->picture().isEmpty() || control->contentsRect().isEmpty())
                continue;
            const QSizeF size(control->contentsRect().size());
            for (const qreal ratio : {1.0, 1.25, 1.5, 2.0}) {
                SCOPED_TRACE(control->picture().toStdString() + " in " + named.function + " at " +
                             std::to_string(ratio));
                qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path() + "/built"));
                UseBuiltPicturesOfThisBuild();
                const QImage built = Drawn(control->picture(), size, ratio);
                EXPECT_FALSE(QDir(PictureCacheDirectory()).exists()) << "rendered at run time";
                qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path() + "/rendered"));
                UseBuiltPictures(nullptr, 0);
                const QImage rendered = Drawn(control->picture(), size, ratio);
                ASSERT_EQ(built.size(), (size * ratio).toSize());
                EXPECT_TRUE(built == rendered);
                ++pictures;
            }
        }
    }
    EXPECT_GE(pictures, 4 * 10); // the block-diagram page's pictures, at least
}

} // namespace
