// SPDX-License-Identifier: MIT
// The breakdown page beside the block-diagram page, whose once-a-second tick must stay off the
// bus for as long as a slot store has the library addressed to the EEPROM.
#include "pages/diagram/orvane_page.h"
#include "pages/registers/orvane_registers_page.h"
#include "tests/support/start_up.h"

#include "model/bus_addressing.h"
#include "model/register_image.h"
#include "resources/orvane_registers_ids.h"
#include "tests/support/sim/sim_board.h"
#include "tests/support/ui/seam_recorder.h"
#include "tests/support/ui/ui.h"

#include <pyxalink/pyxalink.h>

#include <gtest/gtest.h>

namespace {

TEST(RegistersBesideDiagram, TickStaysOffTheBusWhileTheStoreErrorIsShown) {
    testsupport::SimBoard sim;
    uitest::SeamRecorder seams;
    ASSERT_TRUE(testsupport::ConnectAsStartUp());

    std::size_t requestsDuringMessage = 0;
    seams.WhileMessageBox([&](const QString&) {
        const std::size_t before = sim.board().log().size();
        uitest::PumpEvents(2300);
        requestsDuringMessage = sim.board().log().size() - before;
    });

    COrvane diagram;
    COrvaneRegisters registers;
    uitest::RunInSheet({&diagram, &registers}, [&](CPropertySheet& sheet) {
        uitest::ClickTab(sheet, 1);
        ASSERT_EQ(sheet.GetActiveIndex(), 1);
        // The tick keeps reading the chip while the breakdown page is in front.
        sim.board().clearLog();
        uitest::PumpEvents(1300);
        ASSERT_FALSE(sim.board().log().empty());

        // After the 8 chip writes and the priming read, the record's first byte fails.
        sim.board().failRequest(10);
        uitest::Click(registers, IDC_SAVE_CFG1);
    });
    EXPECT_EQ(seams.messages, std::vector<QString>{"Error writing to eeprom address 0xA000!"});
    EXPECT_EQ(requestsDuringMessage, 0u);
    Pyxa_CloseUsbDevice();
}

// A picture of the page as the user finds it after a read of a running chip.
TEST(RegistersBesideDiagram, Screenshot) {
    testsupport::SimBoard sim;
    uitest::SeamRecorder seams;
    ASSERT_TRUE(testsupport::ConnectAsStartUp());
    sim.board().setRegisters({0x00, 0x23, 0x33, 0x05, 0x22, 0xBF, 0xF0, 0x95});

    COrvane diagram;
    COrvaneRegisters registers;
    uitest::RunInSheet({&diagram, &registers}, [&](CPropertySheet& sheet) {
        uitest::ClickTab(sheet, 1);
        uitest::Click(registers, IDC_READ_ORVANE_SETTINGS);
        EXPECT_EQ(uitest::Text(registers, IDC_REG_DIVIDER_N), "5");
        const QString path = uitest::SaveScreenshot(*sheet.GetSafeHwnd(), "registers_page");
        EXPECT_FALSE(path.isEmpty());
    });
    Pyxa_CloseUsbDevice();
}

} // namespace
