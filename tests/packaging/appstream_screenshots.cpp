// SPDX-License-Identifier: MIT
// The pictures of the AppStream data: the program's own start-up on a simulated board, each page
// in a state worth showing, saved through SaveScreenshot. Not a test: packaging/screenshots/take.sh
// runs it with the screenshots folder as CLOCKBENCH_SCREENSHOT_DIR.
#include <gtest/gtest.h>

#include "app/eval_app.h"
#include "framework/afx.h"
#include "resources/orvane_ids.h"
#include "resources/orvane_registers_ids.h"
#include "tests/support/sim/sim_board.h"
#include "tests/support/ui/seam_recorder.h"
#include "tests/support/ui/ui.h"

namespace {

TEST(AppStream, Screenshots) {
    testsupport::SimBoard sim;
    uitest::SeamRecorder seams;
    seams.OnNextModal([&](CWnd& window) {
        auto& sheet = dynamic_cast<CPropertySheet&>(window);
        // A 25 MHz input: the next tick fills in the output frequencies.
        uitest::TypeText(*sheet.GetPage(0), IDC_FREQ_IN, QStringLiteral("25"));
        uitest::PumpEvents(1300);
        EXPECT_FALSE(uitest::SaveScreenshot(*sheet.GetSafeHwnd(), "diagram").isEmpty());

        uitest::ClickTab(sheet, 1);
        uitest::Click(*sheet.GetPage(1), IDC_READ_ORVANE_SETTINGS);
        uitest::PumpEvents(100);
        EXPECT_FALSE(uitest::SaveScreenshot(*sheet.GetSafeHwnd(), "registers").isEmpty());
    });
    theApp.InitInstance();
}

} // namespace
