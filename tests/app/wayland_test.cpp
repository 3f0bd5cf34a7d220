// SPDX-License-Identifier: MIT
// The program on a Wayland compositor, as on X11: its sheet is shown, the block-diagram page
// ticks, a dialog opens over it and the program closes. Run by wayland_test.sh under a headless
// weston of its own; on any other platform the test fails, so that it cannot pass unseen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QStyleFactory>
#include <QWindow>

#include "app/display_probe.h"
#include "app/eval_app.h"
#include "framework/afx.h"
#include "framework/dialog_units.h"
#include "resources/orvane_ids.h"
#include "tests/support/sim/sim_board.h"
#include "tests/support/ui/seam_recorder.h"
#include "tests/support/ui/ui.h"

namespace {

// Pumps events until done() holds or the time is up.
bool WaitFor(const std::function<bool()>& done, int milliseconds) {
    for (int waited = 0; waited < milliseconds && !done(); waited += 10)
        uitest::PumpEvents(10);
    return done();
}

bool Exposed(QWidget* widget) {
    return widget && widget->windowHandle() && widget->windowHandle()->isExposed();
}

TEST(Wayland, StartsTicksOpensADialogAndCloses) {
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "wayland");
    testsupport::SimBoard sim;
    uitest::SeamRecorder seams;
    bool sheetExposed = false, ticked = false, dialogExposed = false, closed = false;
    std::string dialogName;
    seams.OnNextModal([&](CWnd& window) {
        auto* sheet = dynamic_cast<CPropertySheet*>(&window);
        ASSERT_NE(sheet, nullptr);
        sheetExposed = WaitFor([&] { return Exposed(sheet->GetSafeHwnd()); }, 5000);
        // The page's own timer: within its one-second period the tick reads the chip and shows
        // the dividers it holds.
        CPropertyPage& page = *sheet->GetPage(0);
        ticked = WaitFor(
            [&] { return uitest::Text(page, IDC_DIVIDER_N) == QStringLiteral("Divider\nN=10"); },
            3000);
        seams.OnNextModal([&](CWnd& dialog) {
            dialogExposed = WaitFor([&] { return Exposed(dialog.GetSafeHwnd()); }, 5000);
            dialogName = dialog.GetSafeHwnd()->objectName().toStdString();
            uitest::Click(dialog, IDCANCEL);
        });
        uitest::Click(page, IDC_DIVIDER_N);
        uitest::Click(*sheet, IDCANCEL);
        closed = !sheet->GetSafeHwnd()->isVisible();
    });
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_TRUE(sheetExposed) << "the compositor never showed the sheet";
    EXPECT_TRUE(ticked) << "no tick refreshed the page";
    EXPECT_TRUE(dialogExposed) << "the compositor never showed the dialog";
    EXPECT_EQ(dialogName, "CDividerNDlg");
    EXPECT_TRUE(closed);
    EXPECT_EQ(seams.modalRuns.size(), 2u);
    EXPECT_TRUE(seams.messages.empty());
}

} // namespace

// The program's own start-up choice for the compositor comes before the application object, as
// in its main; the rest is the user-interface tests' main.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ChooseWaylandTextInput();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Clockbench"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(DialogFont());
    return RUN_ALL_TESTS();
}
