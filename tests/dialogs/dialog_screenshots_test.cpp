// SPDX-License-Identifier: MIT
// Pictures of the five dialogs as the user sees them, opened from the page on a chip with real
// settings; written where SaveScreenshot puts them, for a person to look at.
#include <QWidget>
#include <gtest/gtest.h>

#include "model/register_image.h"
#include "resources/dialogs_ids.h"
#include "resources/orvane_ids.h"
#include "tests/dialogs/dialog_fixture.h"
#include "tests/support/ui/ui.h"

namespace dialogtest {
namespace {

class DialogScreenshots : public DialogTest {};

TEST_F(DialogScreenshots, FiveDialogsOnARealImage) {
    struct Shot {
        int button;
        const char* name;
    };
    const Shot shots[] = {
        {IDC_DIVIDER_M, "divider_m_dialog"},       {IDC_DIVIDER_N, "divider_n_dialog"},
        {IDC_DIVIDER_P0, "divider_p0_dialog"},     {IDC_DIVIDER_P1, "divider_p1_dialog"},
        {IDC_PLL_SETTINGS, "pll_settings_dialog"},
    };
    StartBoard();
    OnPage([&] {
        // M 4, N 10, PLL on; P0 4 enabled with phase 3; P1 8 bypassed; 175 kHz filter.
        SetChip({0x00, 0x23, 0x34, 0x03, 0x22, 0x7F, 0xF3, 0xA5});
        for (const Shot& shot : shots) {
            OpenFromButton(shot.button, [&](CDialog& dialog) {
                uitest::PumpEvents(50);
                const QString path = uitest::SaveScreenshot(*dialog.GetSafeHwnd(), shot.name);
                EXPECT_FALSE(path.isEmpty()) << shot.name;
                uitest::Click(dialog, IDCANCEL);
            });
        }
    });
}

// The revision-one list has no entry for code 13: the greyed picture stands in.
TEST_F(DialogScreenshots, PllSettingsWithoutABoardFilter) {
    boardsim::BoardOptions options;
    options.revision = 1;
    StartBoard(options);
    OnPage([&] {
        SetChip({0x00, 0x20, 0x30, 0x00, 0x29, 0x7F, 0xFD, 0xA5});
        OpenFromButton(IDC_PLL_SETTINGS, [&](CDialog& dialog) {
            uitest::PumpEvents(50);
            EXPECT_FALSE(uitest::SaveScreenshot(*dialog.GetSafeHwnd(), "pll_settings_not_supported")
                             .isEmpty());
            uitest::Click(dialog, IDCANCEL);
        });
    });
}

} // namespace
} // namespace dialogtest
