// SPDX-License-Identifier: MIT
// The fault sweep: every operation that talks to the board, run once for every request it sends
// with that request failing, and once with the board unplugged from that request on. After each
// run come the checks that must hold whatever failed: the program addresses the chip again, no
// EEPROM window is left open, the EEPROM holds exactly what the operation wrote before the failure,
// the message is the one the failure calls for, and the next refresh ticks recover.
#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <pyxalink/pyxalink.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/eval_app.h"
#include "dialogs/write_error.h"
#include "framework/afx.h"
#include "model/bus_addressing.h"
#include "model/eeprom_window.h"
#include "model/register_image.h"
#include "pages/diagnostics/eeprom_diag_page.h"
#include "pages/diagnostics/i2c_diag_page.h"
#include "pages/diagnostics/micro_ports_page.h"
#include "pages/diagram/led.h"
#include "pages/diagram/orvane_page.h"
#include "pages/registers/orvane_registers_page.h"
#include "resources/dialogs_ids.h"
#include "resources/eeprom_diag_ids.h"
#include "resources/i2c_diag_ids.h"
#include "resources/micro_ports_ids.h"
#include "resources/orvane_ids.h"
#include "resources/orvane_registers_ids.h"
#include "tests/reliability/library_calls.h"
#include "tests/support/sim/sim_board.h"
#include "tests/support/ui/seam_recorder.h"
#include "tests/support/ui/ui.h"

namespace {

using reliability::Call;
using reliability::Calls;
using reliability::Fn;
using reliability::Library;

// ADD1 strapped: the chip answers at 0xD2, so a lost port-3 read (which reads as 0xD0) shows.
constexpr std::uint8_t kStraps = 2;
constexpr std::uint32_t kChip = 0xD2;
constexpr std::uint8_t kPort3 = kStraps << 6;
// Power on and the I2C switch closed, as the power-up sequence leaves port 0.
constexpr std::uint8_t kPort0Working = 0x5C;
constexpr std::array<std::uint8_t, 8> kChipImage = {0x01, 0x22, 0x21, 0x02, 0x22, 0x9F, 0xF0, 0x25};
constexpr std::size_t kEepromSize = 65536;
constexpr std::uint8_t kByteWrite = 0x93;
// A slot record whose checksum holds; the EEPROM pattern's slots hold none.
const std::vector<std::uint8_t> kValidSlot = {0x01, 0x22, 0x21, 0x02, 0x22, 0x9F, 0xF0, 0x23, 0x19};

// Unlike every byte the operations write, and unlike the chip's registers at 0x80..0x87, so that
// a write or a read that reaches the wrong device shows.
std::vector<std::uint8_t> EepromPattern() {
    std::vector<std::uint8_t> bytes(kEepromSize);
    for (std::size_t a = 0; a < bytes.size(); ++a)
        bytes[a] = static_cast<std::uint8_t>(a * 37 + 11);
    return bytes;
}

// The page's refresh tick, driven by hand so that no tick falls where the sweep does not expect
// one (the page's own timer is stopped).
struct TickAccess : COrvane {
    static void Tick(COrvane& page) { (page.*(&TickAccess::OnTimer))(1); }
};

CLed& Led(COrvane& page, int id) {
    auto* led = dynamic_cast<CLed*>(page.GetDlgItem(id));
    if (led == nullptr) {
        ADD_FAILURE() << "control " << id << " is not a lamp";
        static CLed none;
        return none;
    }
    return *led;
}

enum class Fault { FailOne, Unplug };

const char* Name(Fault f) {
    return f == Fault::FailOne ? "request fails" : "board unplugged";
}

// A failed call the operation checks, and the message that failure calls for.
struct MessageRule {
    static constexpr int kAny = -1;
    Fn fn;
    int subaddress = kAny;
    int device = kAny;
    bool afterAWrite = false; // only once the operation has made a byte write
    const char* message;      // nullptr: this failure calls for no message at all
};

class FaultSweep;

struct Row {
    const char* name;
    int tab = 0;
    std::function<void(FaultSweep&)> prepare{}; // before the failure is armed; may use the board
    std::function<void(FaultSweep&)> operation{};
    std::vector<MessageRule> rules{};
    std::vector<QString> cleanMessages{}; // shown when no checked call fails
    bool restoresSwitches = false;        // the operation itself may leave the board switched off
    bool fromProgramStart = false;        // runs the start-up and recovers inside its sheet
    const char* knownFault = nullptr;     // set while a fault is open: the row is skipped
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

std::string Transcript(std::size_t from = 0) {
    std::ostringstream out;
    out << "library calls:";
    const auto& calls = Calls();
    for (std::size_t i = from; i < calls.size(); ++i) {
        const Call& c = calls[i];
        out << "\n  " << reliability::Name(c.fn) << std::hex << " sub=0x" << c.subaddress
            << " n=" << std::dec << c.count << std::hex << " dev=0x" << c.device << std::dec
            << " -> " << c.result;
    }
    return out.str();
}

// Runs of all rows in this process, for the closing line.
int g_runs = 0;
int g_operations = 0;

class SweepTotals : public ::testing::Environment {
public:
    void TearDown() override {
        if (g_operations > 0)
            std::printf("fault sweep: %d operations, %d runs (operations x failure points)\n",
                        g_operations, g_runs);
    }
};
[[maybe_unused]] const auto* const g_totals = ::testing::AddGlobalTestEnvironment(new SweepTotals);

class FaultSweep : public ::testing::TestWithParam<Row> {
public:
    boardsim::Board& board() { return m_sim.board(); }
    const Row& row() const { return GetParam(); }

    void Tick() { TickAccess::Tick(orvane); }
    void ShowTab(int index) {
        if (m_sheet && m_sheet->GetActiveIndex() != index)
            uitest::ClickTab(*m_sheet, index);
    }
    // A divider or PLL dialog from its page button: pick an entry, press OK.
    void RunDialog(int button, int list, int entry) {
        seams.OnNextModal([list, entry](CWnd& dialog) {
            uitest::PickEntry(dialog, list, entry);
            uitest::Click(dialog, IDOK);
        });
        uitest::Click(orvane, button);
    }
    void EnsureShown(int id, int otherId) {
        if (uitest::IsShown(orvane, otherId))
            uitest::Click(orvane, otherId);
        EXPECT_TRUE(uitest::IsShown(orvane, id));
    }
    void TypeBreakdownValues() {
        registers.OnSetActive();
        uitest::TypeText(registers, IDC_REG_DIVIDER_N, "3");
    }
    const std::string& FirmwarePath() const { return m_firmwarePath; }

    // Runs inside the operation's own sheet for the start-up row; after the operation otherwise.
    void AfterOperation(COrvane& page);

    uitest::SeamRecorder seams;
    COrvane orvane;
    COrvaneRegisters registers;
    I2cDiag i2c;
    CMicroPorts ports;
    EepromDiag eeprom;

protected:
    void SetUp() override;
    void TearDown() override;

    struct Measured {
        std::size_t requests = 0;
        std::map<int, std::uint8_t> eepromWrites;
    };

    void Reset();
    void Arm(Fault fault, int k);
    void Disarm();
    void RunOnce(Fault fault, int k, Measured* measured);
    std::vector<QString> ExpectedMessages() const;
    void CheckAddressing(const char* when);
    void CheckRecovered(COrvane& page);
    void CheckEeprom();

    static boardsim::BoardOptions Strapped() {
        boardsim::BoardOptions options;
        options.addressStraps = kStraps;
        return options;
    }

    testsupport::SimBoard m_sim{Strapped()};
    CPropertySheet* m_sheet = nullptr;
    std::vector<std::uint8_t> m_eepromBefore;
    std::map<int, std::uint8_t> m_allowedWrites;
    bool m_measuring = false;
    std::size_t m_requestsInOperation = 0;
    std::size_t m_callsInOperation = 0;
    std::atomic<bool> m_unplugPending{false};
    QTemporaryDir m_files;
    std::string m_firmwarePath;
};

void FaultSweep::SetUp() {
    m_firmwarePath = m_files.filePath("OrvaneFw.bin").toStdString();
    std::ofstream(m_firmwarePath, std::ios::binary) << "\xA5\x5A\xC3";
    // A tick from inside every message box, as the page's timer gives one while the user reads
    // it: it must leave the library alone while an EEPROM window is open.
    seams.WhileMessageBox([this](const QString&) {
        const std::size_t before = Calls().size();
        const bool held = EepromWindow::IsOpen();
        Tick();
        if (held) {
            EXPECT_EQ(Calls().size(), before) << "a tick used the library inside an EEPROM window";
        }
    });
    // From the request before the failure point on the board is gone: the next request fails on
    // the board, and before the next library call the board is unplugged for real.
    reliability::SetBeforeCall([this] {
        if (m_unplugPending.exchange(false)) {
            board().unplug();
            board().failRequest(0);
        }
    });
}

void FaultSweep::TearDown() {
    reliability::SetBeforeCall({});
    Disarm();
    Pyxa_CloseUsbDevice();
}

void FaultSweep::Disarm() {
    board().setRequestObserver({});
    m_unplugPending = false;
    if (!board().plugged())
        board().plug();
    board().failRequest(0);
}

// The board and the program as a user finds them before the operation: a working board, the
// library open and addressed as start-up leaves it, one refresh done.
void FaultSweep::Reset() {
    Disarm();
    board().setPortInputs(0, kPort0Working);
    board().setPortInputs(3, kPort3);
    board().setRegisters(kChipImage);
    board().setEeprom(0, EepromPattern());
    Pyxa_CloseUsbDevice();
    if (row().fromProgramStart) {
        g_chipAddress = 0;
        g_busMode = 0;
        g_fastClock = 0;
        std::fill(std::begin(RegisterImage), std::end(RegisterImage), 0);
        return;
    }
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    unsigned char port3 = 0;
    ASSERT_EQ(Pyxa_ReadPort(3, &port3), 0);
    g_fastClock = 1;
    g_busMode = kModeChipFast;
    g_chipAddress = ChipAddressFromPort3(port3);
    Pyxa_SetI2CDeviceAddress(static_cast<int>(g_chipAddress), kModeChipFast);
    Tick();
}

void FaultSweep::Arm(Fault fault, int k) {
    if (fault == Fault::FailOne) {
        board().failRequest(k);
        return;
    }
    if (k == 1) {
        board().unplug();
        return;
    }
    // The observer runs on the board's server thread while the library waits for this reply, so
    // the plan is in place before the next request can arrive.
    auto seen = std::make_shared<int>(0);
    board().setRequestObserver([this, seen, k](const boardsim::LogEntry&) {
        if (++*seen == k - 1) {
            board().failRequest(1);
            m_unplugPending = true;
        }
    });
}

std::vector<QString> FaultSweep::ExpectedMessages() const {
    const auto& calls = Calls();
    bool wrote = false;
    for (std::size_t i = 0; i < m_callsInOperation && i < calls.size(); ++i) {
        const Call& c = calls[i];
        if (c.result != 0) {
            for (const MessageRule& rule : row().rules) {
                if (rule.fn == c.fn &&
                    (rule.subaddress == MessageRule::kAny || rule.subaddress == c.subaddress) &&
                    (rule.device == MessageRule::kAny ||
                     static_cast<std::uint32_t>(rule.device) == c.device) &&
                    (!rule.afterAWrite || wrote)) {
                    if (rule.message == nullptr)
                        return {};
                    return {QString::fromUtf8(rule.message)};
                }
            }
        }
        wrote = wrote || c.fn == Fn::WriteI2C;
    }
    return row().cleanMessages;
}

void FaultSweep::CheckAddressing(const char* when) {
    SCOPED_TRACE(when);
    const reliability::LibraryState& library = Library();
    if (library.open) {
        EXPECT_EQ(g_chipAddress, kChip) << Transcript();
        EXPECT_EQ(g_busMode, ChipModeFromClock(g_fastClock));
        EXPECT_EQ(library.device, g_chipAddress) << "the library addresses another device";
        EXPECT_EQ(library.mode, g_busMode);
    } else {
        // A closed bridge addresses nothing; the globals hold the chip's address, or nothing at
        // all when no bridge was ever opened.
        const bool chip = g_chipAddress == kChip && g_busMode == ChipModeFromClock(g_fastClock);
        const bool never = g_chipAddress == 0 && g_busMode == 0 && g_fastClock == 0;
        EXPECT_TRUE(chip || never) << std::hex << "g_chipAddress 0x" << g_chipAddress
                                   << " g_busMode 0x" << int(g_busMode) << "\n"
                                   << Transcript();
    }
}

void FaultSweep::CheckEeprom() {
    std::vector<std::uint8_t> expected = m_eepromBefore;
    for (const boardsim::LogEntry& e : board().log()) {
        if (e.request.code != kByteWrite || (e.request.value >> 8) != kEepromAddress ||
            e.status != boardsim::Status::Ok)
            continue;
        const int address = e.request.index;
        const auto byte = static_cast<std::uint8_t>(e.request.value & 0xFF);
        expected[address] = byte;
        if (m_measuring)
            continue;
        const auto allowed = m_allowedWrites.find(address);
        EXPECT_TRUE(allowed != m_allowedWrites.end() && allowed->second == byte)
            << std::hex << "EEPROM 0x" << address << " written with 0x" << int(byte)
            << ", which the operation does not write there";
    }
    const std::vector<std::uint8_t> now = board().eeprom(0, kEepromSize);
    const auto diff = std::mismatch(now.begin(), now.end(), expected.begin());
    EXPECT_TRUE(diff.first == now.end())
        << std::hex << "EEPROM 0x" << (diff.first - now.begin()) << " holds 0x" << int(*diff.first)
        << ", expected 0x" << int(*diff.second);
}

void FaultSweep::CheckRecovered(COrvane& page) {
    SCOPED_TRACE("after the recovery ticks");
    EXPECT_TRUE(Library().open) << "the tick did not reopen the bridge";
    CheckAddressing("recovered");
    EXPECT_EQ(board().mode(), g_busMode) << "the bridge is left in another mode";
    EXPECT_FALSE(Led(page, IDC_I2C_ERROR_LED).IsOn()) << Transcript(m_callsInOperation);
    EXPECT_FALSE(Led(page, IDC_USB_ERROR_LED).IsOn()) << Transcript(m_callsInOperation);
    std::array<std::uint8_t, 8> image{};
    std::copy(std::begin(RegisterImage), std::end(RegisterImage), image.begin());
    EXPECT_EQ(image, board().registers()) << "the image is not the chip's";
    CheckEeprom();
}

void FaultSweep::AfterOperation(COrvane& page) {
    m_requestsInOperation = board().log().size();
    m_callsInOperation = Calls().size();
    EXPECT_FALSE(EepromWindow::IsOpen());
    EXPECT_TRUE(orvane.m_polling);
    CheckAddressing("right after the operation");
    EXPECT_EQ(seams.messages, ExpectedMessages()) << Transcript();

    Disarm();
    if (row().restoresSwitches)
        board().setPortInputs(0, kPort0Working);
    TickAccess::Tick(page);
    TickAccess::Tick(page);
    CheckRecovered(page);
}

void FaultSweep::RunOnce(Fault fault, int k, Measured* measured) {
    Reset();
    ShowTab(row().tab);
    if (row().prepare)
        row().prepare(*this);
    seams.messages.clear();
    board().clearLog();
    Calls().clear();
    m_eepromBefore = board().eeprom(0, kEepromSize);
    if (!measured)
        Arm(fault, k);
    row().operation(*this);
    if (!row().fromProgramStart)
        AfterOperation(orvane);
    if (measured) {
        const std::vector<boardsim::LogEntry> log = board().log();
        measured->requests = m_requestsInOperation;
        for (std::size_t i = 0; i < m_requestsInOperation && i < log.size(); ++i) {
            const boardsim::LogEntry& e = log[i];
            if (e.request.code == kByteWrite && (e.request.value >> 8) == kEepromAddress &&
                e.status == boardsim::Status::Ok)
                measured->eepromWrites[e.request.index] =
                    static_cast<std::uint8_t>(e.request.value & 0xFF);
        }
    }
}

TEST_P(FaultSweep, EveryFailurePointLeavesTheProgramSound) {
    if (row().knownFault)
        GTEST_SKIP() << row().knownFault;
    uitest::RunInSheet({&orvane, &registers, &i2c, &ports, &eeprom}, [&](CPropertySheet& sheet) {
        m_sheet = &sheet;
        orvane.KillTimer(1);
        // The operation as it goes with nothing failing: how many requests it sends, and what it
        // writes into the EEPROM, which is all that any failure may leave there.
        Measured clean;
        {
            SCOPED_TRACE("nothing failing");
            m_measuring = true;
            RunOnce(Fault::FailOne, 0, &clean);
            m_measuring = false;
            m_allowedWrites = clean.eepromWrites;
        }
        ASSERT_FALSE(HasFailure()) << "the operation fails even with nothing failing";
        ASSERT_GT(clean.requests, 0u) << "the operation does not talk to the board";
        const int points = static_cast<int>(clean.requests) + 1;
        int runs = 0;
        for (Fault fault : {Fault::FailOne, Fault::Unplug}) {
            for (int k = 1; k <= points; ++k) {
                SCOPED_TRACE(std::string(Name(fault)) + " at request " + std::to_string(k) +
                             " of " + std::to_string(clean.requests));
                const int failuresBefore = ::testing::UnitTest::GetInstance()
                                               ->current_test_info()
                                               ->result()
                                               ->total_part_count();
                RunOnce(fault, k, nullptr);
                ++runs;
                // Past a few failing runs the rest tell nothing new.
                if (::testing::UnitTest::GetInstance()
                        ->current_test_info()
                        ->result()
                        ->total_part_count() > failuresBefore + 20)
                    return;
            }
        }
        g_runs += runs;
        ++g_operations;
        std::printf("fault sweep %s: %zu requests, %d runs\n", row().name, clean.requests, runs);
    });
}

const MessageRule kSettingsWrite{Fn::WriteI2C, 0x80, MessageRule::kAny, false, kWriteSettingsError};

const Row kRows[] = {
    {
        .name = "StartUp",
        .operation =
            [](FaultSweep& s) {
                s.seams.OnNextModal([&s](CWnd& window) {
                    auto* sheet = dynamic_cast<CPropertySheet*>(&window);
                    ASSERT_NE(sheet, nullptr);
                    auto* page = dynamic_cast<COrvane*>(sheet->GetPage(0));
                    ASSERT_NE(page, nullptr);
                    page->KillTimer(1);
                    s.AfterOperation(*page);
                });
                theApp.InitInstance();
            },
        .fromProgramStart = true,
    },
    {
        .name = "RefreshTick",
        .operation = [](FaultSweep& s) { s.Tick(); },
    },
    {
        .name = "Reconnect",
        .prepare =
            [](FaultSweep& s) {
                s.board().unplug();
                s.Tick();
                s.board().plug();
            },
        .operation = [](FaultSweep& s) { s.Tick(); },
        .restoresSwitches = true,
    },
    {
        .name = "I2cSwitchOn",
        .prepare =
            [](FaultSweep& s) {
                s.EnsureShown(IDC_I2C_ON, IDC_I2C_OFF);
                uitest::Click(s.orvane, IDC_I2C_ON);
            },
        .operation = [](FaultSweep& s) { uitest::Click(s.orvane, IDC_I2C_OFF); },
        .restoresSwitches = true,
    },
    {
        .name = "I2cSwitchOff",
        .prepare = [](FaultSweep& s) { s.EnsureShown(IDC_I2C_ON, IDC_I2C_OFF); },
        .operation = [](FaultSweep& s) { uitest::Click(s.orvane, IDC_I2C_ON); },
        .restoresSwitches = true,
    },
    {
        .name = "PowerSwitchOn",
        .prepare =
            [](FaultSweep& s) {
                s.EnsureShown(IDC_POWER_ON, IDC_POWER_OFF);
                uitest::Click(s.orvane, IDC_POWER_ON);
            },
        .operation = [](FaultSweep& s) { uitest::Click(s.orvane, IDC_POWER_OFF); },
        .restoresSwitches = true,
    },
    {
        .name = "PowerSwitchOff",
        .prepare = [](FaultSweep& s) { s.EnsureShown(IDC_POWER_ON, IDC_POWER_OFF); },
        .operation = [](FaultSweep& s) { uitest::Click(s.orvane, IDC_POWER_ON); },
        .restoresSwitches = true,
    },
    {
        .name = "ForcePllLock",
        .operation = [](FaultSweep& s) { uitest::Click(s.orvane, IDC_FORCE_PLL_LOCK); },
        .rules = {kSettingsWrite},
    },
    {
        .name = "DividerMDialog",
        .operation = [](FaultSweep& s) { s.RunDialog(IDC_DIVIDER_M, IDC_DIVIDER_LIST, 3); },
        .rules = {kSettingsWrite},
    },
    {
        .name = "DividerNDialog",
        .operation = [](FaultSweep& s) { s.RunDialog(IDC_DIVIDER_N, IDC_DIVIDER_LIST, 1); },
        .rules = {kSettingsWrite},
    },
    {
        .name = "DividerP0Dialog",
        .operation = [](FaultSweep& s) { s.RunDialog(IDC_DIVIDER_P0, IDC_DIVIDER_LIST, 5); },
        .rules = {kSettingsWrite},
    },
    {
        .name = "DividerP1Dialog",
        .operation = [](FaultSweep& s) { s.RunDialog(IDC_DIVIDER_P1, IDC_DIVIDER_LIST, 3); },
        .rules = {kSettingsWrite},
    },
    {
        .name = "PllSettingsDialog",
        .operation = [](FaultSweep& s) { s.RunDialog(IDC_PLL_SETTINGS, IDC_PLL_BANDWIDTH, 3); },
        .rules = {kSettingsWrite},
    },
    {
        .name = "BreakdownRead",
        .tab = 1,
        .operation = [](FaultSweep& s) { uitest::Click(s.registers, IDC_READ_ORVANE_SETTINGS); },
    },
    {
        .name = "BreakdownWrite",
        .tab = 1,
        .prepare = [](FaultSweep& s) { s.TypeBreakdownValues(); },
        .operation = [](FaultSweep& s) { uitest::Click(s.registers, IDC_WRITE_ORVANE_SETTINGS); },
    },
    {
        .name = "StoreCfg1",
        .tab = 1,
        .prepare = [](FaultSweep& s) { s.TypeBreakdownValues(); },
        .operation = [](FaultSweep& s) { uitest::Click(s.registers, IDC_SAVE_CFG1); },
        .rules = {{Fn::WriteI2C, 0xA000, MessageRule::kAny, false,
                   "Error writing to eeprom address 0xA000!"}},
    },
    {
        .name = "StoreCfg2",
        .tab = 1,
        .prepare = [](FaultSweep& s) { s.TypeBreakdownValues(); },
        .operation = [](FaultSweep& s) { uitest::Click(s.registers, IDC_SAVE_CFG2); },
        .rules = {{Fn::WriteI2C, 0xA100, MessageRule::kAny, false,
                   "Error writing to eeprom address 0xA100!"}},
    },
    {
        .name = "LoadCfg1",
        .tab = 1,
        .prepare = [](FaultSweep& s) { s.board().setEeprom(0xA000, kValidSlot); },
        .operation = [](FaultSweep& s) { uitest::Click(s.registers, IDC_LOAD_CFG1); },
    },
    {
        .name = "LoadCfg2",
        .tab = 1,
        .prepare = [](FaultSweep& s) { s.board().setEeprom(0xA100, kValidSlot); },
        .operation = [](FaultSweep& s) { uitest::Click(s.registers, IDC_LOAD_CFG2); },
    },
    // The pattern's slots fail their checksum: read whole, they are refused with the message; a
    // record that does not come through whole says nothing.
    {
        .name = "LoadCfg1Refused",
        .tab = 1,
        .operation = [](FaultSweep& s) { uitest::Click(s.registers, IDC_LOAD_CFG1); },
        .rules = {{Fn::ReadI2C, 0xA000, kEepromAddress, false, nullptr}},
        .cleanMessages = {"No valid configuration stored in eeprom CFG1!"},
    },
    {
        .name = "LoadCfg2Refused",
        .tab = 1,
        .operation = [](FaultSweep& s) { uitest::Click(s.registers, IDC_LOAD_CFG2); },
        .rules = {{Fn::ReadI2C, 0xA100, kEepromAddress, false, nullptr}},
        .cleanMessages = {"No valid configuration stored in eeprom CFG2!"},
    },
    {
        .name = "ReadBytes",
        .tab = 2,
        .operation = [](FaultSweep& s) { uitest::Click(s.i2c, IDC_READ_BYTES); },
        .rules = {{Fn::ReadI2C, 0x80, MessageRule::kAny, false,
                   "Error Reading Orvane data bytes!"}},
    },
    {
        .name = "WriteBytes",
        .tab = 2,
        .prepare =
            [](FaultSweep& s) {
                const int ids[] = {IDC_BYTE0, IDC_BYTE1, IDC_BYTE2, IDC_BYTE3,
                                   IDC_BYTE4, IDC_BYTE5, IDC_BYTE6, IDC_BYTE7};
                for (int i = 0; i < 8; ++i)
                    uitest::TypeText(s.i2c, ids[i], QString::number(0x11 * (i + 1), 16));
            },
        .operation = [](FaultSweep& s) { uitest::Click(s.i2c, IDC_WRITE_BYTES); },
        .rules = {{Fn::WriteI2C, 0x80, MessageRule::kAny, false,
                   "Error Writing Orvane data bytes!"}},
    },
    {
        .name = "ReadWords",
        .tab = 2,
        .operation = [](FaultSweep& s) { uitest::Click(s.i2c, IDC_READ_WORDS); },
        .rules = {{Fn::ReadWord, 0x80, MessageRule::kAny, false,
                   "Error Reading Orvane data words!"}},
    },
    {
        .name = "WriteWords",
        .tab = 2,
        .prepare =
            [](FaultSweep& s) {
                const int ids[] = {IDC_WORD0, IDC_WORD1, IDC_WORD2, IDC_WORD3,
                                   IDC_WORD4, IDC_WORD5, IDC_WORD6};
                for (int i = 0; i < 7; ++i)
                    uitest::TypeText(s.i2c, ids[i], QString::number(0x1234 + i, 16));
            },
        .operation = [](FaultSweep& s) { uitest::Click(s.i2c, IDC_WRITE_WORDS); },
        .rules = {{Fn::WriteWord, 0x80, MessageRule::kAny, false,
                   "Error Writing Orvane data words!"}},
    },
    {
        .name = "Clock100kHz",
        .tab = 2,
        .operation = [](FaultSweep& s) { uitest::Click(s.i2c, IDC_CLOCK_100KHZ); },
    },
    {
        .name = "Clock400kHz",
        .tab = 2,
        .prepare = [](FaultSweep& s) { uitest::Click(s.i2c, IDC_CLOCK_100KHZ); },
        .operation = [](FaultSweep& s) { uitest::Click(s.i2c, IDC_CLOCK_400KHZ); },
    },
    {
        .name = "ReadPorts",
        .tab = 3,
        .operation = [](FaultSweep& s) { uitest::Click(s.ports, IDC_READ_PORTS); },
    },
    {
        .name = "WritePorts",
        .tab = 3,
        .prepare =
            [](FaultSweep& s) {
                uitest::TypeText(s.ports, IDC_PORT0, "5C");
                uitest::TypeText(s.ports, IDC_PORT1, "12");
                uitest::TypeText(s.ports, IDC_PORT2, "34");
                // The boxes as the straps are, so that the chip keeps its address.
                if (uitest::IsChecked(s.ports, IDC_ADD0))
                    uitest::Click(s.ports, IDC_ADD0);
                if (!uitest::IsChecked(s.ports, IDC_ADD1))
                    uitest::Click(s.ports, IDC_ADD1);
            },
        .operation = [](FaultSweep& s) { uitest::Click(s.ports, IDC_WRITE_PORTS); },
    },
    {
        .name = "EepromReadByte",
        .tab = 4,
        .prepare = [](FaultSweep& s) { uitest::TypeText(s.eeprom, IDC_EEPROM_ADDRESS, "0123"); },
        .operation = [](FaultSweep& s) { uitest::Click(s.eeprom, IDC_READ_BYTE); },
    },
    {
        .name = "EepromWriteByte",
        .tab = 4,
        .prepare =
            [](FaultSweep& s) {
                uitest::TypeText(s.eeprom, IDC_EEPROM_ADDRESS, "0123");
                uitest::TypeText(s.eeprom, IDC_EEPROM_DATA, "5A");
            },
        .operation = [](FaultSweep& s) { uitest::Click(s.eeprom, IDC_WRITE_BYTE); },
    },
    {
        .name = "Download",
        .tab = 4,
        .prepare =
            [](FaultSweep& s) {
                s.seams.AnswerNextOpenFile(QString::fromStdString(s.FirmwarePath()));
            },
        .operation = [](FaultSweep& s) { uitest::Click(s.eeprom, IDC_DOWNLOAD_FIRMWARE); },
        .rules = {{Fn::WriteI2C, MessageRule::kAny, MessageRule::kAny, false,
                   "Unable to write firmware to eeprom!"},
                  {Fn::ReadI2C, MessageRule::kAny, kEepromAddress, true,
                   "Unable to read back firmware from eeprom!"}},
        .cleanMessages = {"Firmware download successfull!"},
    },
};

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweep, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
