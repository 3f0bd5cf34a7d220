// SPDX-License-Identifier: MIT
// The recorder through the program's own controls: every kind of change the pages and dialogs
// make, recorded as they make it, then the script run by Python against a fresh simulated
// board (and under pytest with the plugin's board). The fresh board must end with the same
// registers, EEPROM and ports, having seen the same requests in the same order.
#include <QFile>
#include <gtest/gtest.h>

#include <pyxalink/pyxalink.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "dialogs/plan_dialog.h"
#include "model/register_image.h"
#include "ops/recording.h"
#include "pages/diagnostics/eeprom_diag_page.h"
#include "pages/diagnostics/i2c_diag_page.h"
#include "pages/diagnostics/micro_ports_page.h"
#include "pages/diagram/orvane_page.h"
#include "pages/registers/orvane_registers_page.h"
#include "resources/dialogs_ids.h"
#include "resources/eeprom_diag_ids.h"
#include "resources/i2c_diag_ids.h"
#include "resources/micro_ports_ids.h"
#include "resources/orvane_ids.h"
#include "resources/orvane_registers_ids.h"
#include "resources/plan_ids.h"
#include "tests/support/sim/sim_board.h"
#include "tests/support/start_up.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/seam_recorder.h"
#include "tests/support/ui/ui.h"

namespace {

// A request without its data bytes. Wrong data therefore does not show in the request comparison,
// only in the BoardState one.
struct Req {
    int code, value, index;
    bool operator==(const Req&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it to print the requests in hex when
// two lists differ.
void PrintTo(const Req& r, std::ostream* os) {
    *os << std::hex << "{0x" << r.code << ", 0x" << r.value << ", 0x" << r.index << "}";
}

// Copies the log in order, so the result survives a later clearLog() or the end of the board.
std::vector<Req> Requests(const boardsim::Board& board) {
    std::vector<Req> out;
    for (const boardsim::LogEntry& e : board.log())
        out.push_back({e.request.code, e.request.value, e.request.index});
    return out;
}

// The refresh tick would interleave its reads with the actions; the test leaves it out.
class QuietOrvane : public COrvane {
protected:
    // Empty, so a tick does nothing and sends no requests of its own.
    void OnTimer(int) override {}
};

// What must be equal on both boards at the end; the defaulted comparison covers all three members.
struct BoardState {
    std::array<std::uint8_t, 8> registers;
    std::vector<std::uint8_t> eeprom;
    std::array<std::uint8_t, 4> ports;
    bool operator==(const BoardState&) const = default;
};

// Reads the EEPROM from address 0 for 0x10000 bytes, that is 65,536, so a stray write at any
// 16-bit address counts.
BoardState StateOf(const boardsim::Board& board) {
    return {board.registers(),
            board.eeprom(0, 0x10000),
            {board.port(0), board.port(1), board.port(2), board.port(3)}};
}

// std::system() returns a wait status, not the exit code, so the code has to be unpacked. A
// command ended by a signal gives -1, which no check for 0 can mistake for success.
int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes stop the shell from splitting at spaces or expanding "$". The text itself must not
// contain a single quote, which would end the quoting early.
std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

TEST(RecordReplay, TheScriptOfThePagesChangesReplaysThemRequestForRequest) {
    testsupport::TempDir dir;
    const std::string script = dir.path() + "/recorded.py";
    const std::string firmware = dir.path() + "/fw.bin";
    const std::string registerSet = dir.path() + "/set.cbregs";
    { std::ofstream(firmware, std::ios::binary) << std::string("\x12\x34\x56\x78\x9a", 5); }

    // Declared outside the block below because the first board is gone by the time these are
    // compared.
    std::vector<Req> sent; // every request the recorded actions made, in order
    BoardState recorded;
    {
        // The block ends this board's life before the second one is created, so its state has to
        // be copied out inside the block.
        testsupport::SimBoard sim;
        ASSERT_TRUE(testsupport::ConnectAsStartUp());
        uitest::SeamRecorder seams;
        QuietOrvane diagram;
        COrvaneRegisters registers;
        I2cDiag i2c;
        CMicroPorts ports;
        EepromDiag eeprom;
        // The order of the pages sets the tab numbers used below: 0 diagram, 1 registers, 2 I2C, 3
        // ports, 4 EEPROM.
        uitest::RunInSheet(
            {&diagram, &registers, &i2c, &ports, &eeprom}, [&](CPropertySheet& sheet) {
                // Not recorded: what only reads, and the tab changes between the actions.
                const auto action = [&](const std::function<void()>& act) {
                    // Clearing first drops the requests of reads and tab changes made since the
                    // last action. A step that changes the board must go through action(), or the
                    // replay would send requests that are absent from the expected list.
                    sim.board().clearLog();
                    act();
                    const std::vector<Req> r = Requests(sim.board());
                    sent.insert(sent.end(), r.begin(), r.end());
                };
                const auto inDialog = [&](int button, const std::function<void(CWnd&)>& script) {
                    // The dialog's script is queued before the click, since the click is what
                    // opens the dialog. The parameter hides the outer string of the same name, the
                    // path of the recording.
                    seams.OnNextModal(script);
                    uitest::Click(diagram, button);
                };
                // No file name is queued for this first click; the recorder is checked only after
                // the second, which gets the path.
                uitest::Click(diagram, IDC_RECORD);
                seams.AnswerNextOpenFile(QString::fromStdString(script));
                uitest::Click(diagram, IDC_RECORD);
                // A failed ASSERT leaves only this lambda; the code after RunInSheet still runs.
                ASSERT_TRUE(ProgramRecorder().active());
                EXPECT_EQ(uitest::Text(diagram, IDC_RECORD), COrvane::kStopRecordingCaption);

                action([&] {
                    inDialog(IDC_DIVIDER_N, [](CWnd& d) {
                        uitest::PickEntry(d, IDC_DIVIDER_LIST, 3);
                        uitest::Click(d, IDOK);
                    });
                });
                action([&] {
                    inDialog(IDC_DIVIDER_P1, [](CWnd& d) {
                        uitest::Click(d, IDC_P1_BYPASS_PLL);
                        uitest::Click(d, IDOK);
                    });
                });
                action([&] {
                    inDialog(IDC_PLL_SETTINGS, [](CWnd& d) {
                        uitest::Click(d, IDC_ENABLE_PLL);
                        uitest::Click(d, IDOK);
                    });
                });
                action([&] { uitest::Click(diagram, IDC_FORCE_PLL_LOCK); });
                uitest::SetText(diagram, IDC_FREQ_IN, "125");
                action([&] {
                    inDialog(IDC_PLAN, [](CWnd& d) {
                        // With 125 MHz in, the targets are exact ratios: 156.25 is 125 times 5/4,
                        // and 125 is 125 times 1. Find has to come before Apply, whose button
                        // starts out disabled.
                        uitest::TypeText(d, IDC_PLAN_P0, "156.25");
                        uitest::TypeText(d, IDC_PLAN_P1, "125");
                        uitest::Click(d, IDC_PLAN_FIND);
                        uitest::Click(d, IDC_PLAN_APPLY);
                    });
                });
                action([&] { uitest::Click(diagram, IDC_I2C_ON); });
                action([&] { uitest::Click(diagram, IDC_I2C_OFF); });

                uitest::ClickTab(sheet, 1);
                uitest::Click(registers, IDC_READ_ORVANE_SETTINGS);
                uitest::SetText(registers, IDC_REG_DIVIDER_N, "7");
                action([&] { uitest::Click(registers, IDC_WRITE_ORVANE_SETTINGS); });
                action([&] { uitest::Click(registers, IDC_SAVE_CFG1); });
                seams.AnswerNextOpenFile(QString::fromStdString(registerSet));
                uitest::Click(registers, IDC_SAVE_TO_FILE);
                // Both stores above were made with 7 in this field. Writing 1 now gives the CFG1
                // load something to undo; the file load after it brings the same set again and so
                // shows mainly in its requests.
                uitest::SetText(registers, IDC_REG_DIVIDER_N, "1");
                action([&] { uitest::Click(registers, IDC_WRITE_ORVANE_SETTINGS); });
                action([&] { uitest::Click(registers, IDC_LOAD_CFG1); });
                action([&] {
                    seams.AnswerNextOpenFile(QString::fromStdString(registerSet));
                    uitest::Click(registers, IDC_LOAD_FROM_FILE);
                });

                uitest::ClickTab(sheet, 0);
                // Off, then on: the power-up loads CFG1 as stored above.
                action([&] { uitest::Click(diagram, IDC_POWER_ON); });
                action([&] { uitest::Click(diagram, IDC_POWER_OFF); });

                uitest::ClickTab(sheet, 2);
                const int bytes[] = {IDC_BYTE0, IDC_BYTE1, IDC_BYTE2, IDC_BYTE3,
                                     IDC_BYTE4, IDC_BYTE5, IDC_BYTE6, IDC_BYTE7};
                // Fills the fields with 11, 22 and so on up to 88 in hex, all different, so that
                // swapped bytes would be noticed.
                for (int i = 0; i < 8; ++i)
                    uitest::SetText(i2c, bytes[i], QString::number(0x11 * (i + 1), 16));
                action([&] { uitest::Click(i2c, IDC_WRITE_BYTES); });
                uitest::SetText(i2c, IDC_WORD0, "1234");
                action([&] { uitest::Click(i2c, IDC_WRITE_WORDS); });
                // Both clock choices are clicked, so each change is recorded, and the run ends at
                // 400 kHz.
                action([&] { uitest::Click(i2c, IDC_CLOCK_100KHZ); });
                action([&] { uitest::Click(i2c, IDC_CLOCK_400KHZ); });

                uitest::ClickTab(sheet, 3);
                uitest::Click(ports, IDC_READ_PORTS);
                // One value in upper case and one in lower case, so both spellings of hex digits
                // pass through the page.
                uitest::SetText(ports, IDC_PORT1, "5A");
                uitest::SetText(ports, IDC_PORT2, "3c");
                action([&] { uitest::Click(ports, IDC_WRITE_PORTS); });

                uitest::ClickTab(sheet, 4);
                uitest::SetText(eeprom, IDC_EEPROM_ADDRESS, "0123");
                uitest::SetText(eeprom, IDC_EEPROM_DATA, "A5");
                action([&] { uitest::Click(eeprom, IDC_WRITE_BYTE); });
                action([&] {
                    // The answer must be waiting before the click, which asks for the file.
                    seams.AnswerNextOpenFile(QString::fromStdString(firmware));
                    uitest::Click(eeprom, IDC_DOWNLOAD_FIRMWARE);
                });

                uitest::ClickTab(sheet, 0);
                // The same button that started the recording ends it, hence the return to the
                // first tab.
                uitest::Click(diagram, IDC_RECORD);
                EXPECT_FALSE(ProgramRecorder().active());
                EXPECT_EQ(uitest::Text(diagram, IDC_RECORD), COrvane::kRecordCaption);
            });
        // Exactly one message for the whole run, so an error box raised by any other action fails
        // here too.
        EXPECT_EQ(seams.messages, std::vector<QString>{"Firmware download successfull!"});
        recorded = StateOf(sim.board());
        Pyxa_CloseUsbDevice();
    }
    // Guards the comparison at the end, which an empty list would pass without proving anything.
    ASSERT_GT(sent.size(), 150u) << "every action sent its requests";

    testsupport::SimBoard fresh;
    // Ends in a space so that arguments can follow. It begins with a variable assignment, so
    // further assignments can be put in front, as the pytest run does.
    const std::string python =
        "PYTHONPATH=" + Quoted(CB_PYTHON_PACKAGE_DIR) + " " + Quoted(CB_PYTHON) + " ";
    // Copied before the script runs, because a failing ASSERT below would end the test first.
    if (const char* keep = std::getenv("CB_KEEP_RECORDING"))
        Shell("cp " + Quoted(script) + " " + Quoted(keep));
    ASSERT_EQ(Shell(python + Quoted(script)), 0) << "python3 " << script;
    // Compared as a plain truth value, so a failure says that the states differ but not where.
    EXPECT_TRUE(StateOf(fresh.board()) == recorded) << "the board did not end alike";
    const std::vector<Req> replayed = Requests(fresh.board());
    // Must hold before the subtractions below: the sizes are unsigned and would wrap around, and
    // the iterator would point before the beginning.
    ASSERT_GE(replayed.size(), sent.size());
    // clockbench.open() reads the address pins first, as the program's start-up does.
    EXPECT_LE(replayed.size() - sent.size(), 2u);
    // Compares only the tail. With 160 requests sent and 162 replayed, the first 2 are skipped and
    // the last 160 must match in order.
    EXPECT_EQ(std::vector<Req>(replayed.end() - static_cast<long>(sent.size()), replayed.end()),
              sent);

    // The same file as a pytest test on the plugin's own simulated board.
    EXPECT_EQ(Shell("CLOCKBENCH_SIM=" + Quoted(CB_SIM) + " PYTHONDONTWRITEBYTECODE=1 " + python +
                    "-m pytest -q -p clockbench.pytest_plugin -p no:cacheprovider " +
                    Quoted(script) + " >" + Quoted(dir.path() + "/pytest.log") + " 2>&1"),
              0)
        << "pytest on " << script;
}

} // namespace
