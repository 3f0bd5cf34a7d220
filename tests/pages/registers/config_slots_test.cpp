// SPDX-License-Identifier: MIT
#include "pages/registers/config_slots.h"

#include "framework/seams.h"
#include "model/bus_addressing.h"
#include "model/eeprom_window.h"
#include "model/register_image.h"
#include "tests/support/sim/request_log.h"
#include "tests/support/sim/sim_board.h"

#include <pyxalink/pyxalink.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

using testsupport::AddRead;
using testsupport::AddWrite;
using testsupport::Requests;
using testsupport::Sent;
using Bytes = std::vector<std::uint8_t>;

// Checks how a configuration slot, eight registers and a checksum byte, is stored to and loaded
// from the simulated board's EEPROM. The fixture opens the board, sets the chip address and clock
// mode in the globals and the library, and empties the request log. A test then runs
// StoreConfigSlot or LoadSlot and compares the logged requests, the EEPROM or RegisterImage, and
// the messages. Both operations move the bus to 0xA0 and must bring it back to the chip, even when
// a request fails. The globals outlive a test, so SetUp sets them afresh.
struct ChecksumCase {
    std::array<std::uint8_t, 8> registers;
    std::uint8_t checksum;
};

// The sum begins at 0xFF and keeps its low byte: 1 to 8 add up to 0x24, and 0xFF + 0x24 = 0x123
// leaves 0x23. Eight bytes of 0xFF give 0x7F8 + 0xFF = 0x8F7, hence 0xF7.
TEST(SlotChecksum, StartsAtFFAndDropsCarries) {
    const ChecksumCase cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0xFF},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 0x23},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xF7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SlotChecksum(c.registers), c.checksum);
        // The record must begin with the registers in their own order and agree with SlotChecksum
        // on the checksum.
        const ConfigSlot slot = ConfigSlot::FromImage(c.registers);
        EXPECT_TRUE(std::equal(c.registers.begin(), c.registers.end(), slot.bytes.begin()));
        EXPECT_EQ(slot.checksum(), c.checksum);
    }
}

class ConfigSlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
        UseChip(0xD2, 1);
        // Notes the bus state at the moment of the call, because the window is closed again by the
        // time the store returns.
        CurrentSeams().messageBox = [this](const QString& text, unsigned) {
            messages.push_back(text);
            openDuringMessage.push_back(EepromWindow::IsOpen());
            addressDuringMessage.push_back(g_chipAddress);
            return 1;
        };
    }
    void TearDown() override {
        // The message box lambda holds a pointer to this fixture, so it must be dropped before the
        // fixture is destroyed.
        ResetSeams();
        Pyxa_CloseUsbDevice();
    }

    // As start-up or the I2C page's clock choice leaves the globals.
    void UseChip(std::uint32_t address, std::uint8_t fast) {
        g_chipAddress = address;
        g_fastClock = fast;
        // The mode follows the clock: 0x82 when fast is 1, 0x02 when it is 0. The library gets the
        // same pair as the globals.
        g_busMode = ChipModeFromClock(fast);
        Pyxa_SetI2CDeviceAddress(static_cast<int>(address), g_busMode);
        // The requests compared later must begin with the slot operation's own.
        sim.board().clearLog();
    }

    void ExpectBackAtTheChip(std::uint32_t address, std::uint8_t mode) {
        EXPECT_EQ(g_chipAddress, address);
        EXPECT_EQ(g_busMode, mode);
        EXPECT_FALSE(EepromWindow::IsOpen());
        // The bridge got the chip's mode with the last read, and it is the chip that answers.
        const auto log = sim.board().log();
        // Calling back() on an empty log is undefined, so the helper stops here.
        ASSERT_FALSE(log.empty());
        const auto& last = log.back().request;
        EXPECT_EQ(last.code, 0x92);
        // The address sits in the high byte and the mode in the low one: 0xD2 and 0x82 give
        // 0xD282.
        EXPECT_EQ(last.value, static_cast<int>(address << 8 | mode));
        EXPECT_EQ(last.index, 0x80);
    }

    testsupport::SimBoard sim;
    // The three lists grow together, so one index picks a text with the window state and the chip
    // address at the time it was shown.
    std::vector<QString> messages;
    std::vector<bool> openDuringMessage;
    std::vector<std::uint32_t> addressDuringMessage;
};

TEST_F(ConfigSlotTest, StoreSendsPrimeRecordAndReturnForEachSlotAndClock) {
    const Bytes image = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    const Bytes record = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x23};
    for (const SlotPlace* slot : {&kSlotCfg1, &kSlotCfg2}) {
        for (std::uint8_t fast : {1, 0}) {
            // The unary plus turns the byte into an int; a uint8_t would be streamed as a
            // character.
            SCOPED_TRACE(testing::Message() << std::hex << slot->address << " fast " << +fast);
            UseChip(0xD2, fast);
            std::copy(image.begin(), image.end(), RegisterImage);
            StoreConfigSlot(*slot);

            const int chipMode = fast ? 0x82 : 0x02;
            std::vector<Sent> expected;
            // The priming read hands the bridge the EEPROM mode 0x83, which the record write after
            // it depends on.
            AddRead(expected, 0xA0, 0x83, 0x80);
            AddWrite(expected, 0xA0, slot->address, record);
            AddRead(expected, 0xD2, chipMode, 0x80);
            EXPECT_EQ(Requests(sim.board()), expected);
            EXPECT_EQ(sim.board().eeprom(static_cast<std::uint16_t>(slot->address), 9), record);
            ExpectBackAtTheChip(0xD2, static_cast<std::uint8_t>(chipMode));
        }
    }
    EXPECT_TRUE(messages.empty());
}

// Requests of a store: 1 the priming read, 2..10 the record, 11 the closing chip read.
TEST_F(ConfigSlotTest, StoreReturnsToTheChipWhicheverRequestFails) {
    std::fill(std::begin(RegisterImage), std::end(RegisterImage), 0x11);
    for (int k = 1; k <= 11; ++k) {
        SCOPED_TRACE(testing::Message() << "failing request " << k);
        // Address and clock differ from those of SetUp, so a return to a fixed address or mode
        // would show up here.
        UseChip(0xD1, 0);
        messages.clear();
        sim.board().failRequest(k);
        StoreConfigSlot(kSlotCfg2);
        ExpectBackAtTheChip(0xD1, 0x02);
        // Without the priming read the bridge keeps the chip's 8-bit mode, so the record write
        // fails as well.
        const bool recordFailed = k <= 10;
        // When request 11 fails, the record has already been written, so there is nothing to
        // report.
        EXPECT_EQ(messages.size(), recordFailed ? 1u : 0u);
        if (recordFailed) {
            EXPECT_EQ(messages[0], "Error writing to eeprom address 0xA100!");
        }
    }
}

TEST_F(ConfigSlotTest, FailedStoreIsReportedInsideTheEepromWindow) {
    // Request 5 is the fourth byte of the record, so the write breaks off part way.
    sim.board().failRequest(5);
    StoreConfigSlot(kSlotCfg1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Error writing to eeprom address 0xA000!");
    EXPECT_TRUE(openDuringMessage[0]);
    EXPECT_EQ(addressDuringMessage[0], 0xA0u);
    EXPECT_FALSE(EepromWindow::IsOpen());
}

TEST_F(ConfigSlotTest, StoreWithNoBridgeReportsOnceAndRestoresTheGlobals) {
    Pyxa_CloseUsbDevice();
    // SetUp left g_busMode at 0x82. The store must end at 0x02, which shows that it works the mode
    // out from the clock and does not put the old value back.
    g_fastClock = 0;
    StoreConfigSlot(kSlotCfg2);
    EXPECT_EQ(messages, std::vector<QString>{"Error writing to eeprom address 0xA100!"});
    EXPECT_EQ(g_chipAddress, 0xD2u);
    EXPECT_EQ(g_busMode, 0x02);
    EXPECT_FALSE(EepromWindow::IsOpen());
}

TEST_F(ConfigSlotTest, LoadReadsTheSlotAndReturnsWithTheGlobalsAsTheyStand) {
    // The ninth byte is the checksum: the first eight add up to 0x25C, and with 0xFF that is
    // 0x35B, which leaves 0x5B.
    const Bytes cfg1 = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x5B};
    const Bytes cfg2 = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18, 0xE3};
    sim.board().setEeprom(0xA000, cfg1);
    sim.board().setEeprom(0xA100, cfg2);
    for (const auto& [slot, bytes] : {std::pair{&kSlotCfg1, cfg1}, std::pair{&kSlotCfg2, cfg2}}) {
        SCOPED_TRACE(testing::Message() << std::hex << slot->address);
        // The load form hands back g_busMode as it is, even when it disagrees with the clock.
        UseChip(0xD3, 1);
        g_busMode = 0x02;
        std::fill(std::begin(RegisterImage), std::end(RegisterImage), 0);
        EXPECT_TRUE(LoadSlot(*slot).loaded());

        std::vector<Sent> expected;
        // Unlike a store, a load has no priming read; its nine reads carry mode 0x83 themselves.
        AddRead(expected, 0xA0, 0x83, slot->address, 9);
        AddRead(expected, 0xD3, 0x02, 0x80);
        EXPECT_EQ(Requests(sim.board()), expected);
        // RegisterImage has eight bytes, so the checksum is left out of the comparison.
        EXPECT_TRUE(std::equal(std::begin(RegisterImage), std::end(RegisterImage), bytes.begin()));
        ExpectBackAtTheChip(0xD3, 0x02);
    }
}

// Requests of a load: 1..9 the slot bytes with the checksum, 10 the closing chip read.
TEST_F(ConfigSlotTest, LoadFailingPartWayLeavesTheImageAsItWas) {
    Bytes record(8, 0x5C);
    // Eight times 0x5C is 0x2E0, plus 0xFF is 0x3DF, so 0xDF makes the record valid and only the
    // failing request can stop the load.
    record.push_back(0xDF);
    sim.board().setEeprom(0xA100, record);
    const Bytes before = {0x80, 0x01, 0x22, 0x03, 0x24, 0x85, 0x16, 0x97};
    for (int k = 1; k <= 10; ++k) {
        SCOPED_TRACE(testing::Message() << "failing request " << k);
        UseChip(0xD0, 1);
        std::copy(before.begin(), before.end(), RegisterImage);
        sim.board().failRequest(k);
        const bool loaded = LoadSlot(kSlotCfg2).loaded();
        ExpectBackAtTheChip(0xD0, 0x82);
        if (k <= 9) {
            EXPECT_FALSE(loaded);
            EXPECT_TRUE(std::equal(before.begin(), before.end(), RegisterImage));
        } else {
            // Only the closing read failed: the slot itself came through whole.
            EXPECT_TRUE(loaded);
            EXPECT_EQ(Bytes(std::begin(RegisterImage), std::end(RegisterImage)), Bytes(8, 0x5C));
        }
    }
    EXPECT_TRUE(messages.empty());
}

// A slot never written reads all 0xFF; a damaged one has a checksum that no longer holds. Either
// is read whole and refused: the image stays, and the window closes as on every path.
TEST_F(ConfigSlotTest, SlotWhoseChecksumDoesNotHoldIsNotLoaded) {
    // Nine bytes of 0xFF do not pass, since eight of them sum to 0xF7. With 0x77 in place of 0x76
    // the sum becomes 0x5C while 0x5B is stored.
    const struct {
        const char* name;
        Bytes record;
    } cases[] = {
        {"never written", Bytes(9, 0xFF)},
        {"checksum off by one", {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x5C}},
        {"register changed", {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x77, 0x87, 0x5B}},
    };
    const Bytes before = {0x80, 0x01, 0x22, 0x03, 0x24, 0x85, 0x16, 0x97};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.board().setEeprom(0xA000, c.record);
        UseChip(0xD1, 0);
        std::copy(before.begin(), before.end(), RegisterImage);
        const SlotLoadResult result = LoadSlot(kSlotCfg1);
        EXPECT_EQ(result.outcome, SlotLoadOutcome::InvalidChecksum);
        // A refused load still hands its caller the nine bytes it read.
        EXPECT_EQ(Bytes(result.slot.record.bytes.begin(), result.slot.record.bytes.end()),
                  c.record);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), RegisterImage));
        std::vector<Sent> expected;
        AddRead(expected, 0xA0, 0x83, 0xA000, 9);
        AddRead(expected, 0xD1, 0x02, 0x80);
        EXPECT_EQ(Requests(sim.board()), expected);
        ExpectBackAtTheChip(0xD1, 0x02);
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(ConfigSlotTest, LoadWithNoBridgeKeepsTheImage) {
    Pyxa_CloseUsbDevice();
    const Bytes before = {1, 2, 3, 4, 5, 6, 7, 8};
    std::copy(before.begin(), before.end(), RegisterImage);
    EXPECT_FALSE(LoadSlot(kSlotCfg1).loaded());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), RegisterImage));
    EXPECT_EQ(g_chipAddress, 0xD2u);
    EXPECT_EQ(g_busMode, 0x82);
    // A failed load is told through the result alone; LoadSlot opens no message box.
    EXPECT_TRUE(messages.empty());
}

} // namespace
