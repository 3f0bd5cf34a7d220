// SPDX-License-Identifier: MIT
// The progress control as the user sees it: the done part grows with the position, the rest
// shows the base colour, and the control paints all of itself.
#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include "tests/framework/test_dialog.h"
#include "tests/support/ui/image_checks.h"
#include "tests/support/ui/paint_counter.h"
#include "tests/support/ui/seam_recorder.h"
#include "tests/support/ui/ui.h"

namespace {

TEST(ProgressControl, DonePartFollowsThePosition) {
    uitest::SeamRecorder seams;
    TestDialog dialog;
    seams.OnNextModal([&](CWnd&) {
        uitest::PumpEvents(50);
        QWidget* widget = uitest::Control(dialog, IDC_PROGRESS);
        const QRgb done = widget->palette().color(QPalette::Highlight).rgb();
        const QRgb rest = widget->palette().color(QPalette::Base).rgb();
        ASSERT_NE(done, rest);
        struct Case {
            int lower, upper, pos;
            double share; // of the inside, from the left
        };
        const Case cases[] = {
            {0, 100, 0, 0.0},   {0, 100, 50, 0.5}, {0, 100, 100, 1.0},
            {0, 100, 33, 0.33}, {10, 20, 15, 0.5}, {0, 65535, 65535, 1.0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.lower) + ".." + std::to_string(c.upper) + " at " +
                         std::to_string(c.pos));
            dialog.m_progress.SetRange(c.lower, c.upper);
            dialog.m_progress.SetPos(c.pos);
            const QImage image = widget->grab().toImage();
            const int y = image.height() / 2;
            int doneColumns = 0, restColumns = 0;
            for (int x = 1; x < image.width() - 1; ++x) {
                const QRgb pixel = image.pixel(x, y);
                doneColumns += pixel == done;
                restColumns += pixel == rest;
                // Done first, then the rest: never the other way round.
                if (pixel == done) {
                    EXPECT_EQ(restColumns, 0) << "at x=" << x;
                }
            }
            const int inside = image.width() - 2;
            EXPECT_EQ(doneColumns + restColumns, inside);
            EXPECT_NEAR(doneColumns, c.share * inside, 1.0);
            // The edge is the control's own, not whatever lies beneath it.
            EXPECT_EQ(image.pixel(0, 0), widget->palette().color(QPalette::Mid).rgb());
        }
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
}

// The frame is closed on all four sides at every scale, against the empty bar's base colour
// inside and the dialog around it.
TEST(ProgressControl, FrameIsClosedAgainstTheInsideAndTheDialog) {
    uitest::SeamRecorder seams;
    TestDialog dialog;
    seams.OnNextModal([&](CWnd&) {
        uitest::PumpEvents(50);
        QWidget* bar = uitest::Control(dialog, IDC_PROGRESS);
        QWidget& window = *bar->window();
        dialog.m_progress.SetRange(0, 100);
        dialog.m_progress.SetPos(0);
        uitest::PumpEvents(10);
        const QImage image = uitest::Grab(window);
        const QRectF device = uitest::DeviceRect(*bar, window);
        const QColor inside = bar->palette().color(QPalette::Base);
        const QColor around = image.pixelColor(static_cast<int>(device.left()) - 3,
                                               static_cast<int>(device.center().y()));
        EXPECT_EQ(uitest::MissingFrameEdges(image, device, around, inside).join(' ').toStdString(),
                  "");
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
}

// A download repaints the bar 200 times while nothing else runs: each repaint must stay on the
// bar, not repaint the page and the tab frame beneath it.
TEST(ProgressControl, RepaintPaintsNothingBeneath) {
    uitest::SeamRecorder seams;
    TestDialog dialog;
    seams.OnNextModal([&](CWnd&) {
        uitest::PumpEvents(50);
        QWidget* bar = uitest::Control(dialog, IDC_PROGRESS);
        uitest::PaintCounter beneath(bar->parentWidget());
        for (int pos = 0; pos <= 100; pos += 10) {
            dialog.m_progress.SetPos(pos);
            dialog.m_progress.UpdateWindow();
        }
        EXPECT_EQ(beneath.paints, 0);
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
}

} // namespace
