// SPDX-License-Identifier: MIT
// The refresh tick: what it asks the board, when it holds off, and how it reports and recovers
// from a chip that does not answer and a bridge that has gone.
#include <pyxalink/pyxalink.h>

#include <QLineEdit>
#include <QTest>

#include "model/bus_addressing.h"
#include "model/eeprom_window.h"
#include "model/register_image.h"
#include "resources/orvane_ids.h"
#include "tests/pages/diagram/diagram_fixture.h"
#include "tests/support/ui/paint_counter.h"
#include "tests/support/ui/ui.h"

#include <fcntl.h>
#include <unistd.h>

namespace diagramtest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::vector<Req> Concat(std::vector<Req> a, const std::vector<Req>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class TickTest : public DiagramTest {};

TEST_F(TickTest, ReadsTheWholeImageThenTheStatusPort) {
    boardsim::BoardOptions options;
    options.addressStraps = 2;
    StartBoard(options);
    InSheet([&] {
        board().clearLog();
        page.Tick();
        const std::vector<Req> expected = Concat(ImageRead(0xD2, 0x82), {{0x96, 0, 0}});
        EXPECT_THAT(Requests(board().log()), ElementsAreArray(expected));
        EXPECT_EQ(0, std::memcmp(RegisterImage, board().registers().data(), 8));
    });
}

TEST_F(TickTest, TakesTheTypedInputBeforeItComputes) {
    StartBoard();
    InSheet([&] {
        uitest::TypeText(page, IDC_FREQ_IN, "100");
        page.Tick();
        // Reset defaults: N = 10, M = 1, both post-dividers /4, enabled.
        EXPECT_EQ(Text(IDC_FREQ_OUT10), "100.000");
        EXPECT_EQ(Text(IDC_FREQ_OUT_P0), "250.000");
        EXPECT_EQ(Text(IDC_FREQ_IN), "100");
    });
}

TEST_F(TickTest, TypingIsNotDisturbedByTheTick) {
    StartBoard();
    InSheet([&] {
        uitest::TypeText(page, IDC_FREQ_IN, "10");
        auto* box = uitest::ControlAs<QLineEdit>(page, IDC_FREQ_IN);
        ASSERT_NE(box, nullptr);
        box->setCursorPosition(1);
        page.Tick();
        EXPECT_EQ(box->cursorPosition(), 1);
        QTest::keyClicks(box, "5");
        EXPECT_EQ(Text(IDC_FREQ_IN), "150");
        page.Tick();
        EXPECT_EQ(Text(IDC_FREQ_OUT10), "150.000");
    });
}

TEST_F(TickTest, HoldsOffWhileADialogOrAnEepromWindowIsOpen) {
    StartBoard();
    InSheet([&] {
        board().clearLog();
        page.m_polling = false;
        page.Tick();
        EXPECT_TRUE(board().log().empty());
        page.m_polling = true;

        {
            EepromWindow window(kModeEepromFast);
            board().clearLog();
            page.Tick();
            EXPECT_TRUE(board().log().empty());
        }
        board().clearLog();
        page.Tick();
        EXPECT_EQ(board().log().size(), 9u);
    });
}

TEST_F(TickTest, ChipNotAnsweringLightsTheI2cLampAndBlanksTheDisplays) {
    StartBoard();
    InSheet([&] {
        uitest::TypeText(page, IDC_FREQ_IN, "100");
        page.Tick();
        ASSERT_EQ(Text(IDC_FREQ_OUT_P0), "250.000");
        const bool powerShownOn = Shown(IDC_POWER_ON);
        const bool i2cShownOn = Shown(IDC_I2C_ON);

        board().setChipNack(true);
        board().clearLog();
        page.Tick();

        // The read stops at its first byte; port 3 answers, so nothing more is tried.
        EXPECT_THAT(Requests(board().log()), ElementsAre(Req{0x92, 0xD082, 0x80}, Req{0x96, 0, 3}));
        EXPECT_TRUE(Led(IDC_I2C_ERROR_LED).IsOn());
        EXPECT_FALSE(Led(IDC_USB_ERROR_LED).IsOn());
        EXPECT_EQ(Text(IDC_DIVIDER_M), "Divider M");
        EXPECT_EQ(Text(IDC_DIVIDER_N), "Divider N");
        EXPECT_EQ(Text(IDC_DIVIDER_P1), "Divider P1");
        EXPECT_EQ(Text(IDC_DIVIDER_P0), "Divider P0");
        for (int id : {IDC_FREQ_OUT10, IDC_FREQ_OUT_P0, IDC_FREQ_OUT_P1, IDC_INDUCTOR_TEXT})
            EXPECT_EQ(Text(id), "") << id;
        EXPECT_EQ(Text(IDC_CHIP_PART_TEXT), "   ");
        EXPECT_EQ(Text(IDC_FREQ_IN), "100");
        EXPECT_EQ(Text(IDC_LOOP_FILTER_TEXT), "Using Internal filter");
        for (int id : {IDC_VDD1_DARK, IDC_VDD2_DARK, IDC_AVDD_DARK})
            EXPECT_TRUE(Shown(id)) << id;
        for (int id : {IDC_VDD1_LIT, IDC_VDD2_LIT, IDC_AVDD_LIT})
            EXPECT_FALSE(Shown(id)) << id;
        for (int id : {IDC_OUTPUT0_LED, IDC_OUTPUT4_LED, IDC_OUTPUT10_LED, IDC_PLL_LOCK_LED})
            EXPECT_FALSE(Led(id).IsOn()) << id;
        EXPECT_EQ(Shown(IDC_POWER_ON), powerShownOn);
        EXPECT_EQ(Shown(IDC_I2C_ON), i2cShownOn);

        board().setChipNack(false);
        page.Tick();
        EXPECT_FALSE(Led(IDC_I2C_ERROR_LED).IsOn());
        EXPECT_EQ(Text(IDC_FREQ_OUT_P0), "250.000");
    });
}

TEST_F(TickTest, LostBridgeLightsTheUsbLampAndIsTriedAgainEveryTick) {
    StartBoard();
    InSheet([&] {
        page.Tick();
        board().unplug();
        page.Tick();
        EXPECT_TRUE(Led(IDC_USB_ERROR_LED).IsOn());
        EXPECT_EQ(Text(IDC_DIVIDER_N), "Divider N");
        EXPECT_EQ(Text(IDC_FREQ_OUT10), "");
        EXPECT_TRUE(seams.sleeps.empty());
        page.Tick();
        EXPECT_TRUE(Led(IDC_USB_ERROR_LED).IsOn());
        EXPECT_TRUE(seams.messages.empty());
    });
}

TEST_F(TickTest, BridgePluggedBackIsReopenedAndTheBoardPoweredUp) {
    boardsim::BoardOptions options;
    options.addressStraps = 3;
    StartBoard(options);
    InSheet([&] {
        uitest::TypeText(page, IDC_FREQ_IN, "100");
        board().unplug();
        page.Tick();
        ASSERT_TRUE(Led(IDC_USB_ERROR_LED).IsOn());
        // Whatever the clock choice was, a reconnection starts from the fast clock.
        g_fastClock = 0;
        g_busMode = kModeChipSlow;
        g_chipAddress = 0xD0;

        board().plug();
        board().clearLog();
        page.Tick();

        EXPECT_EQ(g_fastClock, 1);
        EXPECT_EQ(g_busMode, 0x82);
        EXPECT_EQ(g_chipAddress, 0xD3u);
        EXPECT_THAT(seams.sleeps, ElementsAre(125, 125, 125));

        const std::vector<boardsim::LogEntry> log = board().log();
        ASSERT_GE(log.size(), 3u);
        ASSERT_EQ(log[1].reply.size(), 1u);
        ASSERT_EQ(log[3].reply.size(), 1u);
        const int first = log[1].reply[0];
        const int kept = log[3].reply[0] & ~0x40;
        const std::vector<Req> expected = Concat(Concat({{0x96, 0, 3},
                                                         {0x96, 0, 0},
                                                         {0x97, first & ~0x02, 0},
                                                         {0x96, 0, 0},
                                                         {0x97, kept, 0},
                                                         {0x97, kept | 0x5C, 0},
                                                         {0x97, kept, 0},
                                                         {0x97, kept | 0x5C, 0}},
                                                        ImageRead(0xD3, 0x82)),
                                                 {{0x96, 0, 0}});
        EXPECT_THAT(Requests(log), ElementsAreArray(expected));

        EXPECT_FALSE(Led(IDC_USB_ERROR_LED).IsOn());
        EXPECT_FALSE(Led(IDC_I2C_ERROR_LED).IsOn());
        EXPECT_EQ(Text(IDC_DIVIDER_N), "Divider\nN=10");
        EXPECT_EQ(Text(IDC_FREQ_OUT_P0), "250.000");
        EXPECT_TRUE(Shown(IDC_VDD1_LIT));
    });
}

// A board found only by a later tick (absent at start, or freed by another program) starts
// with both switch pictures off; the reconnection's power-up switches both on, and so do they.
TEST_F(TickTest, ReconnectionShowsTheSwitchesThePowerUpSwitchedOn) {
    StartBoard();
    Pyxa_CloseUsbDevice();
    board().unplug();
    InSheet([&] {
        page.Tick();
        EXPECT_TRUE(Shown(IDC_POWER_OFF));
        EXPECT_TRUE(Shown(IDC_I2C_OFF));
        board().plug();
        page.Tick();
        ASSERT_FALSE(Led(IDC_USB_ERROR_LED).IsOn());
        EXPECT_TRUE(Shown(IDC_POWER_ON));
        EXPECT_FALSE(Shown(IDC_POWER_OFF));
        EXPECT_TRUE(Shown(IDC_I2C_ON));
        EXPECT_FALSE(Shown(IDC_I2C_OFF));
        EXPECT_FALSE(
            uitest::SaveScreenshot(*page.GetSafeHwnd()->window(), "diagram_reconnected").isEmpty());
        const std::uint8_t port0 = board().port(0);
        EXPECT_EQ(port0 & 0x02, 0) << "power on";
        EXPECT_NE(port0 & 0x40, 0) << "I2C switch closed";
        // A tick that refreshes without reconnecting leaves the pictures as the user set them.
        uitest::Click(page, IDC_I2C_ON);
        page.Tick();
        EXPECT_TRUE(Shown(IDC_I2C_OFF));
    });
}

TEST_F(TickTest, ReopenWithTheChipSilentRefreshesFromTheImageAndLightsTheI2cLamp) {
    StartBoard();
    InSheet([&] {
        page.Tick();
        const std::array<std::uint8_t, 8> before = board().registers();
        board().unplug();
        page.Tick();
        board().setChipNack(true);
        board().plug();
        page.Tick();
        EXPECT_FALSE(Led(IDC_USB_ERROR_LED).IsOn());
        EXPECT_TRUE(Led(IDC_I2C_ERROR_LED).IsOn());
        // Refreshed from the image as the last good read left it.
        EXPECT_EQ(Text(IDC_DIVIDER_N),
                  QString("Divider\nN=%1").arg(*DividerN(Decode(fields::DividerN, before.data()))));
        EXPECT_EQ(Text(IDC_CHIP_PART_TEXT), "   ");
    });
}

TEST_F(TickTest, NoBridgeAtStartFailsEveryTickWithoutAnyMessage) {
    StartBoard();
    Pyxa_CloseUsbDevice();
    board().unplug();
    InSheet([&] {
        page.Tick();
        page.Tick();
        EXPECT_TRUE(Led(IDC_USB_ERROR_LED).IsOn());
        EXPECT_EQ(Text(IDC_DIVIDER_P1), "Divider P1");
        EXPECT_EQ(Text(IDC_DIVIDER_P0), "Divider P0");
        EXPECT_EQ(Text(IDC_CHIP_PART_TEXT), "   ");
        EXPECT_TRUE(seams.messages.empty());
    });
}

// A second in which nothing changed repaints nothing: no lamp, text or picture of the page is
// invalidated again, with a board and with none. A change still shows at once.
TEST_F(TickTest, ASteadySecondRepaintsNothing) {
    StartBoard();
    const auto outputs = [&](std::uint8_t r5, std::uint8_t r6) {
        std::array<std::uint8_t, 8> regs = board().registers();
        regs[5] = r5;
        regs[6] = r6;
        board().setRegisters(regs);
    };
    outputs(0x00, 0xF0); // outputs 0..3 enabled
    InSheet([&] {
        uitest::PaintCounter paints(page.GetSafeHwnd());
        const auto paintsOfATick = [&] {
            uitest::PumpEvents(20);
            const int before = paints.paints;
            page.Tick();
            uitest::PumpEvents(20);
            return paints.paints - before;
        };
        paintsOfATick(); // the first refresh changes what the template showed
        EXPECT_EQ(paintsOfATick(), 0) << "an unchanged board";
        EXPECT_TRUE(Led(IDC_OUTPUT0_LED).IsOn());
        outputs(0x80, 0x0F); // none enabled
        EXPECT_GT(paintsOfATick(), 0) << "a change";
        EXPECT_FALSE(Led(IDC_OUTPUT0_LED).IsOn());
        EXPECT_EQ(paintsOfATick(), 0);
        board().unplug();
        EXPECT_GT(paintsOfATick(), 0) << "the board gone";
        EXPECT_EQ(paintsOfATick(), 0) << "still no board";
        EXPECT_TRUE(Led(IDC_USB_ERROR_LED).IsOn());
    });
}

// Beside the red lamp, a line tells a newcomer what to do while no board answers; it goes as
// soon as one does (also when only the chip stays silent: the board is there).
TEST_F(TickTest, NoBoardHintShowsWhileNoBoardAnswers) {
    StartBoard();
    Pyxa_CloseUsbDevice();
    board().unplug();
    InSheet([&] {
        EXPECT_FALSE(Shown(IDC_NO_BOARD_HINT)) << "nothing is known before the first tick";
        page.Tick();
        EXPECT_TRUE(Shown(IDC_NO_BOARD_HINT));
        EXPECT_TRUE(Text(IDC_NO_BOARD_HINT).contains("clockbench-sim"));
        EXPECT_TRUE(Led(IDC_USB_ERROR_LED).IsOn());
        board().plug();
        page.Tick();
        EXPECT_FALSE(Shown(IDC_NO_BOARD_HINT));
        EXPECT_FALSE(Led(IDC_USB_ERROR_LED).IsOn());

        board().unplug();
        page.Tick();
        EXPECT_TRUE(Shown(IDC_NO_BOARD_HINT));
        board().setChipNack(true);
        board().plug();
        page.Tick();
        page.Tick();
        EXPECT_TRUE(Led(IDC_I2C_ERROR_LED).IsOn());
        EXPECT_FALSE(Shown(IDC_NO_BOARD_HINT));
        EXPECT_TRUE(seams.messages.empty());
    });
}

// A board chosen by path (clockbench --device) that does not answer is named, not taken for no
// board at all.
TEST_F(TickTest, HintNamesTheChosenBoardThatDoesNotAnswer) {
    StartBoard();
    Pyxa_CloseUsbDevice();
    const std::string missing = m_sim->directory() + "/gone.sock";
    ASSERT_EQ(setenv("PYXALINK_DEVICE", missing.c_str(), 1), 0);
    InSheet([&] {
        page.Tick();
        EXPECT_TRUE(Led(IDC_USB_ERROR_LED).IsOn());
        EXPECT_TRUE(Shown(IDC_NO_BOARD_HINT));
        EXPECT_EQ(Text(IDC_NO_BOARD_HINT),
                  QString(COrvane::kChosenBoardHint).arg(QString::fromStdString(missing)));
        EXPECT_FALSE(uitest::SaveScreenshot(*page.GetSafeHwnd()->window(), "diagram_chosen_board")
                         .isEmpty());
        unsetenv("PYXALINK_DEVICE");
        page.Tick();
        EXPECT_FALSE(Shown(IDC_NO_BOARD_HINT)) << "any board will do again, and one answers";
    });
    unsetenv("PYXALINK_DEVICE");
}

// A board held by another program is there: the hint says so instead of "No board found", and
// goes once that program lets the board go.
TEST_F(TickTest, HintTellsABoardInUseByAnotherProgramFromNoBoard) {
    StartBoard();
    Pyxa_CloseUsbDevice();
    const int holder = m_sim->HoldAsAnotherProgram();
    ASSERT_GE(holder, 0);
    InSheet([&] {
        page.Tick();
        EXPECT_TRUE(Led(IDC_USB_ERROR_LED).IsOn());
        ASSERT_TRUE(Shown(IDC_NO_BOARD_HINT));
        EXPECT_TRUE(Text(IDC_NO_BOARD_HINT).contains("in use by another program"))
            << Text(IDC_NO_BOARD_HINT).toStdString();
        EXPECT_FALSE(Text(IDC_NO_BOARD_HINT).contains("No board found"));

        board().unplug();
        page.Tick();
        EXPECT_TRUE(Text(IDC_NO_BOARD_HINT).contains("No board found")) << "gone now";
        board().plug();
        page.Tick();
        EXPECT_TRUE(Text(IDC_NO_BOARD_HINT).contains("in use by another program"));

        ::close(holder);
        page.Tick();
        EXPECT_FALSE(Shown(IDC_NO_BOARD_HINT));
        EXPECT_FALSE(Led(IDC_USB_ERROR_LED).IsOn());
        // Freed, the board was powered up: the switches show it, though the page started with
        // them off for a board it could not read.
        EXPECT_TRUE(Shown(IDC_POWER_ON));
        EXPECT_TRUE(Shown(IDC_I2C_ON));
        EXPECT_TRUE(seams.messages.empty());
    });
}

TEST_F(TickTest, StatusPortFailingShowsTheLampsDarkAndTheLockOff) {
    StartBoard();
    InSheet([&] {
        page.Tick();
        ASSERT_TRUE(Led(IDC_PLL_LOCK_LED).IsOn());
        ASSERT_TRUE(Shown(IDC_AVDD_LIT));
        board().failRequest(9); // the port read after the eight byte reads
        page.Tick();
        EXPECT_FALSE(Led(IDC_PLL_LOCK_LED).IsOn());
        for (int id : {IDC_VDD1_DARK, IDC_VDD2_DARK, IDC_AVDD_DARK})
            EXPECT_TRUE(Shown(id)) << id;
        // The rest of the refresh still comes from the image.
        EXPECT_EQ(Text(IDC_DIVIDER_N), "Divider\nN=10");
        EXPECT_FALSE(Led(IDC_I2C_ERROR_LED).IsOn());
    });
}

TEST_F(TickTest, TimerRunsTheTickOnceASecond) {
    StartBoard();
    InSheet([&] {
        board().clearLog();
        uitest::PumpEvents(1300);
        EXPECT_EQ(Requests(board().log()).size(), 9u);
        EXPECT_EQ(Text(IDC_DIVIDER_M), "Divider\nM=1");
    });
}

} // namespace
} // namespace diagramtest
