// SPDX-License-Identifier: MIT
// Start-up and shutdown of the program: the chip address from port 3, the globals, the library
// addressed to the chip, the sheet with its five pages, one close of the bridge at the end.
#include <gtest/gtest.h>

#include <QTabWidget>
#include <filesystem>
#include <pyxalink/pyxalink.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/eval_app.h"
#include "framework/afx.h"
#include "model/atomic_file.h"
#include "model/bus_addressing.h"
#include "model/register_set_file.h"
#include "resources/orvane_registers_ids.h"
#include "tests/support/sim/sim_board.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/seam_recorder.h"
#include "tests/support/ui/ui.h"

namespace {
std::vector<std::string> g_installs;
int g_closes = 0;
} // namespace

extern "C" int __real_Pyxa_Install(const char* directory);
extern "C" int __real_Pyxa_CloseUsbDevice();
extern "C" int __wrap_Pyxa_Install(const char* directory) {
    g_installs.push_back(directory ? directory : "<null>");
    return __real_Pyxa_Install(directory);
}
extern "C" int __wrap_Pyxa_CloseUsbDevice() {
    ++g_closes;
    return __real_Pyxa_CloseUsbDevice();
}

namespace {

constexpr int kPortRead = 0x96;
constexpr int kByteRead = 0x92;

bool IsI2cRequest(int code) {
    return code == 0x92 || code == 0x93 || code >= 0x98;
}

using testsupport::TempDir;

class StartUp : public ::testing::Test {
protected:
    // Runs the program's start-up; body runs inside the sheet once it is shown.
    bool Run(const std::function<void(CPropertySheet&)>& body) {
        seams.OnNextModal([&](CWnd& window) {
            auto* sheet = dynamic_cast<CPropertySheet*>(&window);
            ASSERT_NE(sheet, nullptr);
            body(*sheet);
        });
        return theApp.InitInstance();
    }

    uitest::SeamRecorder seams;
};

TEST_F(StartUp, ChipAddressFromPortThree) {
    const struct {
        std::uint8_t port3;
        std::uint32_t address;
    } cases[] = {{0x00, 0xD0}, {0x40, 0xD1}, {0x80, 0xD2}, {0xC0, 0xD3}, {0x3F, 0xD0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port3);
        testsupport::SimBoard sim;
        sim.board().setPortInputs(3, c.port3);
        sim.board().clearLog();
        g_chipAddress = 0;
        Run([&](CPropertySheet&) {
            EXPECT_EQ(g_chipAddress, c.address);
            EXPECT_EQ(g_busMode, 0x82);
            EXPECT_EQ(g_fastClock, 1);
            // Start-up reads port 3 first and sends nothing on the I2C bus.
            const std::vector<boardsim::LogEntry> startLog = sim.board().log();
            ASSERT_FALSE(startLog.empty());
            EXPECT_EQ(startLog[0].request.code, kPortRead);
            EXPECT_EQ(startLog[0].request.index, 3);
            for (const boardsim::LogEntry& e : startLog)
                EXPECT_FALSE(IsI2cRequest(e.request.code)) << std::hex << int(e.request.code);
            // The library talks to that address with mode 0x82.
            sim.board().clearLog();
            unsigned char byte = 0;
            Pyxa_ReadI2C(0x80, 1, &byte);
            const std::vector<boardsim::LogEntry> log = sim.board().log();
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].request.code, kByteRead);
            EXPECT_EQ(log[0].request.value, static_cast<int>(c.address << 8 | 0x82));
        });
    }
    EXPECT_TRUE(g_installs.empty());
}

TEST_F(StartUp, SheetHoldsTheFivePagesInOrder) {
    testsupport::SimBoard sim;
    const char* const classes[] = {"COrvane", "COrvaneRegisters", "I2cDiag", "CMicroPorts",
                                   "EepromDiag"};
    const char* const captions[] = {"Orvane", "Register Breakdown", "I2C Diag", "Micro Ports",
                                    "EEPROM Diag"};
    Run([&](CPropertySheet& sheet) {
        EXPECT_EQ(sheet.GetSafeHwnd()->windowTitle(),
                  "Quarnel Orvane (QLK4402/2280) Eval board - beta version v0.3");
        auto* tabs = uitest::ControlAs<QTabWidget>(sheet, AFX_IDC_TAB_CONTROL);
        ASSERT_NE(tabs, nullptr);
        ASSERT_EQ(tabs->count(), 5);
        ASSERT_EQ(sheet.GetPageCount(), 5);
        EXPECT_EQ(tabs->currentIndex(), 0);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(tabs->tabText(i), captions[i]);
            uitest::ClickTab(sheet, i);
            EXPECT_EQ(tabs->currentIndex(), i);
            CPropertyPage* page = sheet.GetPage(i);
            ASSERT_NE(page->GetSafeHwnd(), nullptr);
            EXPECT_EQ(page->GetSafeHwnd()->objectName(), classes[i]);
            // Every control the page binds is in its template.
            EXPECT_EQ(page->UnknownControlIds(), std::vector<int>{}) << classes[i];
        }
    });
}

TEST_F(StartUp, WithoutABoardTheSheetStillRunsAndTheDriverIsHandedOver) {
    TempDir devices;
    TempDir work;
    ::setenv("PYXALINK_DEVICE_DIR", devices.path().c_str(), 1);
    ASSERT_EQ(::chdir(work.path().c_str()), 0);
    bool shown = false;
    Run([&](CPropertySheet& sheet) {
        shown = sheet.GetSafeHwnd()->isVisible();
        EXPECT_EQ(sheet.GetPageCount(), 5);
        EXPECT_EQ(g_chipAddress, 0u);
        EXPECT_EQ(g_busMode, 0);
        EXPECT_EQ(g_fastClock, 0);
        EXPECT_EQ(g_installs, std::vector<std::string>{work.path()});
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(g_workDir, work.path());
    EXPECT_TRUE(seams.messages.empty());
    EXPECT_EQ(::chdir("/"), 0);
}

// The directory is taken through a 512-character buffer: a longer one is not captured.
TEST_F(StartUp, ADirectoryTooLongForTheBufferIsLeftEmpty) {
    TempDir devices;
    TempDir work;
    ::setenv("PYXALINK_DEVICE_DIR", devices.path().c_str(), 1);
    ASSERT_EQ(::chdir(work.path().c_str()), 0);
    const std::string part(100, 'd');
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(::mkdir(part.c_str(), 0700), 0);
        ASSERT_EQ(::chdir(part.c_str()), 0);
    }
    Run([](CPropertySheet&) {});
    EXPECT_EQ(g_workDir, "");
    EXPECT_EQ(g_installs, std::vector<std::string>{""});
    EXPECT_EQ(::chdir("/"), 0);
}

// Cancel, the close box and Escape end the program with one close of the bridge; OK does not
// close the sheet, because the block-diagram page refuses to apply.
TEST_F(StartUp, ClosingTheSheetClosesTheBridgeOnce) {
    const struct {
        const char* name;
        std::function<void(CPropertySheet&)> close;
    } ways[] = {
        {"Cancel", [](CPropertySheet& s) { uitest::Click(s, IDCANCEL); }},
        {"close box", [](CPropertySheet& s) { uitest::CloseWindow(s); }},
        {"Escape", [](CPropertySheet& s) { uitest::PressKey(s, Qt::Key_Escape); }},
    };
    testsupport::SimBoard sim;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        int closesWhileOpen = -1;
        bool openAfterOk = false;
        bool closedByTheWay = false;
        const bool result = Run([&](CPropertySheet& sheet) {
            uitest::Click(sheet, IDOK);
            openAfterOk = sheet.GetSafeHwnd()->isVisible();
            unsigned char value = 0;
            EXPECT_EQ(Pyxa_ReadPort(0, &value), 0);
            closesWhileOpen = g_closes;
            way.close(sheet);
            closedByTheWay = !sheet.GetSafeHwnd()->isVisible();
        });
        EXPECT_FALSE(result);
        EXPECT_TRUE(openAfterOk);
        EXPECT_TRUE(closedByTheWay);
        EXPECT_EQ(g_closes, closesWhileOpen + 1);
        unsigned char value = 0;
        EXPECT_EQ(Pyxa_ReadPort(0, &value), 1);
    }
}

// Pictures of the sheet on every tab, the Micro Ports page after a read, for looking at.
TEST_F(StartUp, ScreenshotsOfTheSheet) {
    testsupport::SimBoard sim;
    Run([&](CPropertySheet& sheet) {
        for (int i = 0; i < sheet.GetPageCount(); ++i) {
            uitest::ClickTab(sheet, i);
            if (i == 3)
                uitest::Click(*sheet.GetPage(3), 1002); // Read Ports
            uitest::PumpEvents(50);
            const QString name =
                QStringLiteral("sheet_%1_%2").arg(i).arg(sheet.GetPage(i)->ClassName());
            const QString path = uitest::SaveScreenshot(*sheet.GetSafeHwnd(), name);
            EXPECT_FALSE(path.isEmpty()) << name.toStdString();
        }
    });
}

// `clockbench FILE`: once the sheet is up, the register page is shown and asked whether to load
// the file; Yes writes it to the chip.
TEST_F(StartUp, AFileOnTheCommandLineIsOfferedForLoading) {
    testsupport::SimBoard sim;
    TempDir dir;
    const std::array<std::uint8_t, 8> tuned = {0x04, 0x21, 0x25, 0x00, 0x31, 0xff, 0xf7, 0x85};
    const std::string path = dir.path() + "/tuned.cbregs";
    ASSERT_EQ(WriteFileAtomically(path, FormatRegisterSet(tuned, {})), "");
    seams.AnswerNextQuestion(IDYES);
    theApp.SetFileToLoad(path);
    int activeWhenAsked = -1;
    Run([&](CPropertySheet& sheet) {
        for (int waited = 0; waited < 2000 && seams.messages.empty(); waited += 10)
            uitest::PumpEvents(10);
        activeWhenAsked = sheet.GetActiveIndex();
    });
    theApp.SetFileToLoad({});
    ASSERT_EQ(seams.messages.size(), 1u);
    EXPECT_EQ(seams.messages[0].toStdString(), "Load the register set " + path + " into the chip?");
    EXPECT_EQ(activeWhenAsked, 1);
    const auto chip = sim.board().registers();
    for (int r = 1; r < 8; ++r)
        EXPECT_EQ(chip[r], tuned[r]) << "R" << r;
}

// The question comes before the first tick, so the page behind it has to read the chip first: a
// page of zeros would pass for the chip's registers, and a Write or Store after "No" would send
// them.
TEST_F(StartUp, ThePageBehindTheOfferShowsTheChipsRegisters) {
    testsupport::SimBoard sim;
    TempDir dir;
    const std::string path = dir.path() + "/tuned.cbregs";
    const std::array<std::uint8_t, 8> tuned = {0x04, 0x21, 0x25, 0x00, 0x31, 0xff, 0xf7, 0x85};
    ASSERT_EQ(WriteFileAtomically(path, FormatRegisterSet(tuned, {})), "");
    const auto before = sim.board().registers();
    seams.AnswerNextQuestion(IDNO);
    theApp.SetFileToLoad(path);
    QString dividerN;
    Run([&](CPropertySheet& sheet) {
        for (int waited = 0; waited < 2000 && seams.messages.empty(); waited += 10)
            uitest::PumpEvents(10);
        dividerN = uitest::Text(*sheet.GetPage(1), IDC_REG_DIVIDER_N);
    });
    theApp.SetFileToLoad({});
    ASSERT_EQ(seams.messages.size(), 1u);
    EXPECT_EQ(dividerN, "5") << "the chip's reset default, not an image never read";
    EXPECT_EQ(sim.board().registers(), before) << "No leaves the chip alone";
}

} // namespace
