// SPDX-License-Identifier: MIT
// How the page's five buttons run their dialogs: the refresh tick held off for exactly the modal
// run, the chip read on opening (divider dialogs only), and what the PLL dialog gets and gives.
#include <QString>
#include <gtest/gtest.h>

#include "model/bus_addressing.h"
#include "model/register_image.h"
#include "resources/dialogs_ids.h"
#include "resources/orvane_ids.h"
#include "tests/dialogs/dialog_fixture.h"
#include "tests/support/ui/ui.h"

namespace dialogtest {
namespace {

class OpeningTest : public DialogTest {
protected:
    void SetUp() override {}
};

int ImageReads(const boardsim::Board& board) {
    int reads = 0;
    for (const boardsim::LogEntry& e : board.log()) {
        reads += e.request.code == 0x92 && e.request.index == 0x80 ? 1 : 0;
    }
    return reads;
}

struct ButtonCase {
    int button;
    const char* dialog;
    int openingReads; // whole-image reads when the dialog opens
};

TEST_F(OpeningTest, NoRefreshTickRunsWhileADialogIsOpen) {
    const ButtonCase cases[] = {
        {IDC_DIVIDER_M, "CDividerMDlg", 1},       {IDC_DIVIDER_N, "CDividerNDlg", 1},
        {IDC_DIVIDER_P0, "CDividerP0Dlg", 1},     {IDC_DIVIDER_P1, "CDividerP1Dlg", 1},
        {IDC_PLL_SETTINGS, "CPllSettingsDlg", 0},
    };
    StartBoard();
    OnPage([&] {
        for (const ButtonCase& c : cases) {
            SCOPED_TRACE(c.dialog);
            board().clearLog();
            OpenFromButton(c.button, [&](CDialog& dialog) {
                EXPECT_EQ(dialog.ClassName(), c.dialog);
                EXPECT_EQ(ImageReads(board()), c.openingReads);
                board().clearLog();
                uitest::PumpEvents(1300);
                EXPECT_EQ(RequestCount(), 0u) << "a tick ran inside the dialog";
                uitest::Click(dialog, IDCANCEL);
            });
            // Polling is back: the next tick reads the chip again.
            board().clearLog();
            uitest::PumpEvents(1300);
            EXPECT_GE(ImageReads(board()), 1);
        }
    });
}

TEST_F(OpeningTest, PllSettingsGetsTheRevisionOfTheLastRefreshAndLeavesItsCaption) {
    boardsim::BoardOptions options;
    options.revision = 1;
    StartBoard(options);
    OnPage([&] {
        EXPECT_EQ(g_revisionOne, 0);
        uitest::PumpEvents(1300); // a refresh finds revision 1
        ASSERT_EQ(g_revisionOne, 1);
        const QString caption = Caption(IDC_PLL_SETTINGS);
        board().clearLog();
        OpenFromButton(IDC_PLL_SETTINGS, [&](CDialog& dialog) {
            EXPECT_EQ(Entries(dialog, IDC_PLL_BANDWIDTH).size(), 13);
            uitest::PickEntry(dialog, IDC_PLL_BANDWIDTH, 3);
            uitest::Click(dialog, IDOK);
        });
        EXPECT_EQ(ImageWrites().size(), 1u);
        EXPECT_EQ(board().registers()[6] & 0x0F, 4);
        EXPECT_EQ(Caption(IDC_PLL_SETTINGS), caption);
    });
}

} // namespace
} // namespace dialogtest
