// SPDX-License-Identifier: MIT
// The slots as values: what a store wrote, what a show read, and how far a load got.
#include "ops/config_slots.h"
#include "tests/ops/ops_fixture.h"

#include <gtest/gtest.h>

namespace {

using opstest::OpsTest;
using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::uint8_t, 8> kImage = {0x00, 0x25, 0x13, 0x08, 0x31, 0x7F, 0xF2, 0x94};

TEST_F(OpsTest, StoredSlotShowsWholeAndLoadsIntoTheChip) {
    for (const SlotPlace* slot : {&kSlotCfg1, &kSlotCfg2}) {
        SCOPED_TRACE(slot->name);
        std::vector<bool> openInside;
        const SlotStoreResult stored = StoreSlot(*slot, kImage, [&](const SlotStoreResult& r) {
            openInside.push_back(EepromWindow::IsOpen());
            EXPECT_TRUE(r.recordWritten);
        });
        EXPECT_TRUE(stored.recordWritten);
        EXPECT_EQ(openInside, std::vector<bool>{true});
        ExpectBackAtTheChip();

        const SlotReadResult shown = ReadSlot(*slot);
        EXPECT_TRUE(shown.valid());
        EXPECT_EQ(Bytes(shown.record.bytes.begin(), shown.record.bytes.end()),
                  (Bytes{0x00, 0x25, 0x13, 0x08, 0x31, 0x7F, 0xF2, 0x94, 0x75}));

        std::fill(std::begin(RegisterImage), std::end(RegisterImage), 0);
        const SlotLoadResult loaded = LoadSlotIntoChip(*slot);
        EXPECT_TRUE(loaded.loaded());
        EXPECT_TRUE(loaded.chipWritten);
        EXPECT_EQ(Image(), kImage);
        const auto chip = board().registers();
        EXPECT_TRUE(std::equal(chip.begin() + 1, chip.end(), kImage.begin() + 1));
        ExpectBackAtTheChip();
    }
}

TEST_F(OpsTest, FailedStoreIsReportedInsideTheWindow) {
    board().failRequest(4); // the priming read, then the third byte of the record
    std::vector<bool> inside;
    const SlotStoreResult stored = StoreSlot(
        kSlotCfg2, kImage, [&](const SlotStoreResult& r) { inside.push_back(r.recordWritten); });
    EXPECT_FALSE(stored.recordWritten);
    EXPECT_EQ(inside, std::vector<bool>{false});
    ExpectBackAtTheChip();
}

// A damaged record is shown as it stands and refused for the chip.
TEST_F(OpsTest, DamagedSlotIsShownAsReadAndNotLoaded) {
    const Bytes damaged = {0x00, 0x25, 0x13, 0x08, 0x31, 0x7F, 0xF2, 0x94, 0x76};
    board().setEeprom(0xA100, damaged);
    const SlotReadResult shown = ReadSlot(kSlotCfg2);
    EXPECT_TRUE(shown.read);
    EXPECT_FALSE(shown.valid());
    EXPECT_EQ(shown.record.checksum(), 0x76);
    EXPECT_EQ(SlotChecksum(shown.record.registers()), 0x75);

    const auto chip = board().registers();
    const auto image = Image();
    const SlotLoadResult loaded = LoadSlotIntoChip(kSlotCfg2);
    EXPECT_EQ(loaded.outcome, SlotLoadOutcome::InvalidChecksum);
    EXPECT_FALSE(loaded.chipWritten);
    EXPECT_EQ(board().registers(), chip);
    EXPECT_EQ(Image(), image);
    ExpectBackAtTheChip();
}

// Requests of a load into the chip: 1..9 the record, 10 the closing read, 11..18 the chip write.
TEST_F(OpsTest, LoadTellsARecordThatWasReadFromOneThatReachedTheChip) {
    board().setEeprom(0xA000, {0x00, 0x25, 0x13, 0x08, 0x31, 0x7F, 0xF2, 0x94, 0x75});
    board().failRequest(9);
    EXPECT_EQ(LoadSlotIntoChip(kSlotCfg1).outcome, SlotLoadOutcome::ReadFailed);
    board().failRequest(11);
    const SlotLoadResult result = LoadSlotIntoChip(kSlotCfg1);
    EXPECT_TRUE(result.loaded());
    EXPECT_FALSE(result.chipWritten);
    EXPECT_EQ(Image(), kImage);
    ExpectBackAtTheChip();
}

// Read then Store for a front end without a page: stops at the first failure, and a slot is
// written only from registers the chip gave.
TEST_F(OpsTest, ChipRegistersGoIntoTheSlotOnlyWhenReadAndWrittenBack) {
    const struct {
        int failAt; // request that fails (0 = none): 1..8 the read, 9..16 the write-back
        ChipSlotStoreOutcome outcome;
    } cases[] = {{0, ChipSlotStoreOutcome::Stored},
                 {3, ChipSlotStoreOutcome::ReadFailed},
                 {12, ChipSlotStoreOutcome::WriteFailed},
                 {19, ChipSlotStoreOutcome::RecordFailed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failAt);
        board().setEeprom(0xA000, Bytes(9, 0xFF));
        board().setRegisters(kImage);
        const auto chip = board().registers();
        if (c.failAt > 0)
            board().failRequest(c.failAt);
        EXPECT_EQ(StoreChipRegistersInSlot(kSlotCfg1), c.outcome);
        const Bytes slot = board().eeprom(0xA000, 9);
        if (c.outcome == ChipSlotStoreOutcome::Stored) {
            EXPECT_EQ(Bytes(slot.begin(), slot.begin() + 8), Bytes(chip.begin(), chip.end()));
            EXPECT_EQ(slot[8], SlotChecksum(chip));
        } else if (c.outcome != ChipSlotStoreOutcome::RecordFailed) {
            EXPECT_EQ(slot, Bytes(9, 0xFF)) << "the slot must stay as it was";
        }
        ExpectBackAtTheChip();
    }
}

} // namespace
