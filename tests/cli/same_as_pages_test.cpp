// SPDX-License-Identifier: MIT
// The command line sends what the pages send: each operation runs once through its page and once
// through clockbench-cli, each against a fresh simulated board in the same state, and the two
// boards' logs must be equal. And one board, one program: the GUI and the CLI refuse each other.
#include "tests/cli/cli_runner.h"
#include "tests/cli/cli_test_support.h"

#include "framework/property_sheet.h"
#include "model/register_image.h"
#include "pages/diagnostics/eeprom_diag_page.h"
#include "pages/diagram/led.h"
#include "pages/diagram/orvane_page.h"
#include "pages/registers/orvane_registers_page.h"
#include "resources/eeprom_diag_template.h"
#include "resources/orvane_ids.h"
#include "resources/orvane_registers_ids.h"
#include "tests/support/sim/sim_board.h"
#include "tests/support/start_up.h"
#include "tests/support/ui/seam_recorder.h"
#include "tests/support/ui/ui.h"

#include <pyxalink/pyxalink.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using namespace clitest;

// One user action in two forms. An empty prepare means the board is used as its options leave it,
// so both runners test it before calling.
struct Operation {
    const char* name;
    boardsim::BoardOptions options;
    std::function<void(boardsim::Board&)> prepare; // the state both boards start from
    std::function<void(uitest::SeamRecorder&, boardsim::Board&)> page;
    std::vector<std::string> cli;
};

std::vector<Sent> ThroughThePage(const Operation& op) {
    testsupport::SimBoard sim(op.options);
    if (op.prepare) {
        op.prepare(sim.board());
    }
    uitest::SeamRecorder seams;
    EXPECT_TRUE(testsupport::ConnectAsStartUp());
    // Requests sent while connecting are not part of the operation; the CLI side drops its own
    // through AfterStartUp.
    sim.board().clearLog();
    op.page(seams, sim.board());
    // Let go of the device while the board still exists; an open link would keep other programs
    // out.
    Pyxa_CloseUsbDevice();
    return Requests(sim.board());
}

// The CLI is a separate process that connects by itself, so nothing is opened here and its
// start-up requests are removed from the result instead.
std::vector<Sent> ThroughTheCli(const Operation& op) {
    testsupport::SimBoard sim(op.options);
    if (op.prepare) {
        op.prepare(sim.board());
    }
    const CliRun run = RunCli(op.cli);
    EXPECT_EQ(run.status, 0) << run.err;
    return AfterStartUp(sim.board());
}

// The page as the only tab of a sheet; `clicks` runs once it is shown, with the board's log
// cleared of what showing it sent.
template <class Page>
void InSheet(boardsim::Board& board, const std::function<void(Page&)>& clicks) {
    Page page;
    uitest::RunInSheet({&page}, [&](CPropertySheet&) {
        board.clearLog();
        clicks(page);
    });
}

// The file is written on the first call and later calls return the same path, so the page and the
// CLI download identical bytes. Once the test has removed it, a further call would name a file
// that no longer exists.
std::string ImageFile() {
    static const std::string path = [] {
        std::vector<char> bytes(1500);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // The low byte of i * 13 + 1 runs 1, 14, 27 and so on, and repeats only after 256
            // bytes. Byte 64 is 65 where byte 0 is 1, so shifted or swapped blocks show up in the
            // log.
            bytes[i] = static_cast<char>(i * 13 + 1);
        }
        // The process ID keeps test processes running side by side from sharing the file.
        const std::string p = std::filesystem::temp_directory_path() /
                              ("cli-same-" + std::to_string(getpid()) + ".bin");
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
        return p;
    }();
    return path;
}

boardsim::BoardOptions Strapped(std::uint8_t straps, bool powered = true) {
    boardsim::BoardOptions options;
    options.addressStraps = straps;
    options.powered = powered;
    return options;
}

const std::array<std::uint8_t, 8> kImage = {0x00, 0x25, 0x13, 0x08, 0x31, 0x7f, 0xf2, 0x94};

TEST(SameAsPages, EveryOperationSendsThePagesRequests) {
    const Operation operations[] = {
        {"store CFG1: Read, then Store CFG1",
         Strapped(1),
         [](boardsim::Board& b) { b.setRegisters(kImage); },
         [](uitest::SeamRecorder&, boardsim::Board& b) {
             InSheet<COrvaneRegisters>(b, [](COrvaneRegisters& p) {
                 // The CLI's single store command has to match both clicks together, the read as
                 // well as the store.
                 uitest::Click(p, IDC_READ_ORVANE_SETTINGS);
                 uitest::Click(p, IDC_SAVE_CFG1);
             });
         },
         {"-y", "slot", "store", "cfg1"}},
        {"load CFG2",
         Strapped(2),
         [](boardsim::Board& b) {
             std::vector<std::uint8_t> record(kImage.begin(), kImage.end());
             // The record is the eight registers followed by a checksum, the low byte of 0xff plus
             // their sum. For kImage the registers add up to 630, with 255 that is 885, and the
             // low byte is 0x75.
             unsigned sum = 0xff;
             for (std::uint8_t r : kImage) {
                 sum += r;
             }
             record.push_back(static_cast<std::uint8_t>(sum));
             b.setEeprom(0xa100, record);
         },
         [](uitest::SeamRecorder&, boardsim::Board& b) {
             InSheet<COrvaneRegisters>(
                 b, [](COrvaneRegisters& p) { uitest::Click(p, IDC_LOAD_CFG2); });
         },
         {"slot", "load", "cfg2"}},
        {"a field set: Read, Divider N typed, Write, Read",
         Strapped(0),
         [](boardsim::Board& b) { b.setRegisters(kImage); },
         [](uitest::SeamRecorder&, boardsim::Board& b) {
             InSheet<COrvaneRegisters>(b, [](COrvaneRegisters& p) {
                 uitest::Click(p, IDC_READ_ORVANE_SETTINGS);
                 // Divider N is the low nibble of R7, 4 in kImage's 0x94, so typing 9 is a real
                 // change.
                 uitest::TypeText(p, IDC_REG_DIVIDER_N, "9");
                 uitest::Click(p, IDC_WRITE_ORVANE_SETTINGS);
                 uitest::Click(p, IDC_READ_ORVANE_SETTINGS);
             });
         },
         {"set", "divider-n=9"}},
        {"firmware download (--full: the page's stream)",
         Strapped(3),
         {},
         [](uitest::SeamRecorder& seams, boardsim::Board& b) {
             // The answer has to be queued before the click, because the page asks for the file
             // while it handles that click.
             seams.AnswerNextOpenFile(QString::fromStdString(ImageFile()));
             InSheet<EepromDiag>(b, [](EepromDiag& p) { uitest::Click(p, IDC_DOWNLOAD_FIRMWARE); });
             EXPECT_EQ(seams.messages, std::vector<QString>{"Firmware download successfull!"});
         },
         {"-y", "eeprom", "download", "--full", ImageFile()}},
        {"power-up: the power switch clicked on",
         Strapped(1, false),
         {},
         [](uitest::SeamRecorder& seams, boardsim::Board& b) {
             // The board starts without power, so this click turns it on; the ID names the control
             // and not the action.
             InSheet<COrvane>(b, [](COrvane& p) { uitest::Click(p, IDC_POWER_OFF); });
             EXPECT_EQ(seams.sleeps, (std::vector<int>{125, 125, 125}));
         },
         {"power", "on"}},
    };
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.name);
        const std::vector<Sent> page = ThroughThePage(op);
        // Two empty logs would compare equal, so a page that sent nothing must fail here first.
        ASSERT_FALSE(page.empty());
        EXPECT_EQ(ThroughTheCli(op), page);
    }
    std::filesystem::remove(ImageFile());
}

// The block-diagram page with its tick in reach.
class TickedPage : public COrvane {
public:
    // Calling the timer handler directly lets the test decide when a tick happens instead of
    // waiting for one.
    void Tick() { OnTimer(1); }
    bool UsbErrorShown() { return dynamic_cast<CLed&>(*GetDlgItem(IDC_USB_ERROR_LED)).IsOn(); }
};

TEST(OneProgramPerBoard, TheCliIsRefusedWhileTheProgramHoldsTheBoard) {
    testsupport::SimBoard sim;
    // This process now holds the board as the GUI would, so the CLI below meets a board in use.
    ASSERT_TRUE(testsupport::ConnectAsStartUp());
    sim.board().clearLog();
    const CliRun refused = RunCli({"-y", "slot", "store", "cfg1"});
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.err.find("in use by another program"), std::string::npos) << refused.err;
    EXPECT_TRUE(sim.board().log().empty());
    // The program's own link is unharmed.
    unsigned char port3 = 0;
    EXPECT_EQ(Pyxa_ReadPort(3, &port3), 0);
    Pyxa_CloseUsbDevice();
    // The same board accepts the CLI once it is released, so the refusal came from the hold alone.
    EXPECT_EQ(RunCli({"regs"}).status, 0);
}

TEST(OneProgramPerBoard, TheProgramTakesTheBoardAtTheTickAfterTheCliLetGo) {
    testsupport::SimBoard sim;
    uitest::SeamRecorder seams;
    BackgroundCli cli({"monitor", "--interval", "50"});
    // Output from the monitor shows that it has the board open. Without this wait, the open below
    // could win the race.
    ASSERT_TRUE(cli.WaitForOutput("lock="));
    // The program's start-up finds the board taken.
    EXPECT_NE(Pyxa_OpenUsbDevice(), 0);
    EXPECT_EQ(Pyxa_GetLastError(), EBUSY);

    TickedPage page;
    uitest::RunInSheet({&page}, [&](CPropertySheet&) {
        page.Tick();
        EXPECT_TRUE(page.UsbErrorShown());
        // The monitor has to end before the next tick, which is to find the board free. SIGINT (2)
        // gives status 130.
        EXPECT_EQ(cli.Stop().status, 128 + SIGINT);
        page.Tick();
        EXPECT_FALSE(page.UsbErrorShown());
        // The tick did more than clear the error light: the page now shows a chip part, though the
        // test never connected by itself.
        EXPECT_EQ(uitest::Text(page, IDC_CHIP_PART_TEXT).isEmpty(), false);
    });
    Pyxa_CloseUsbDevice();
}

} // namespace
