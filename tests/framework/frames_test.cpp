// SPDX-License-Identifier: MIT
// Frames of sunken statics and group boxes, whole at the scale factor the test runs at (the
// program is registered once per factor from 1 to 2 in steps of 0.25).
#include <gtest/gtest.h>

#include <QPalette>
#include <QWidget>

#include "framework/afx.h"
#include "tests/support/ui/image_checks.h"
#include "tests/support/ui/seam_recorder.h"
#include "tests/support/ui/ui.h"

namespace {

constexpr int kFirstBox = 300;
constexpr int kBoxes = 8;
constexpr int IDC_GROUP = 320;

// Sunken texts and pictures at positions whose device pixels fall at every fraction the scale
// factors give, and an etched group box.
const DialogTemplate& FramesTemplate() {
    static const DialogTemplate tmpl = [] {
        DialogTemplate t{9201, "Frames", 200, 90};
        for (int i = 0; i < kBoxes; ++i) {
            const ControlKind kind = i % 2 ? ControlKind::Picture : ControlKind::TextLeft;
            t.controls.push_back({kind, kFirstBox + i, "", 5 + 23 * (i % 4) + i / 4,
                                  5 + 19 * (i / 4) + i % 3, 17, 13, style::Sunken});
        }
        t.controls.push_back({ControlKind::GroupBox, IDC_GROUP, "", 103, 7, 61, 43});
        return t;
    }();
    return tmpl;
}

TEST(Frames, SunkenStaticsAndGroupBoxesAreWholeAtThisScale) {
    uitest::SeamRecorder seams;
    CDialog dialog(FramesTemplate(), QStringLiteral("Frames"));
    seams.OnNextModal([&](CWnd&) {
        QWidget& window = *dialog.GetSafeHwnd();
        ASSERT_DOUBLE_EQ(window.devicePixelRatioF(), uitest::ScaleFactor());
        const QImage image = uitest::Grab(window);
        const QColor background = window.palette().color(QPalette::Window);
        for (int id = kFirstBox; id < kFirstBox + kBoxes; ++id) {
            const QWidget* box = uitest::Control(dialog, id);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(uitest::MissingFrameEdges(image, uitest::DeviceRect(*box, window), background)
                          .join(' ')
                          .toStdString(),
                      "")
                << "sunken static " << id << " at " << box->x() << "," << box->y();
        }
        // The group's dark line runs along its sides and bottom, and along the top below the
        // middle of its (empty) caption line.
        const QWidget* group = uitest::Control(dialog, IDC_GROUP);
        ASSERT_NE(group, nullptr);
        const int captionHalf = group->fontMetrics().height() / 2;
        const QRect lines = group->geometry().adjusted(0, captionHalf, -2, -2);
        const double ratio = window.devicePixelRatioF();
        const QRectF device(lines.x() * ratio, lines.y() * ratio, lines.width() * ratio,
                            lines.height() * ratio);
        EXPECT_EQ(uitest::MissingFrameEdges(image, device, background).join(' ').toStdString(), "");
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
}

} // namespace
