// SPDX-License-Identifier: MIT
#include "ops/config_slots.h"

#include "model/bus_addressing.h"
#include "model/eeprom_window.h"
#include "model/register_image.h"

#include <pyxalink/pyxalink.h>

#include <algorithm>

namespace {
// The discarded read that carries the EEPROM mode to the bridge before the record write.
constexpr int kPrimeSubaddress = 0x80;
} // namespace

std::uint8_t SlotChecksum(std::span<const std::uint8_t, 8> registers) {
    // Starting from 0xFF makes blank records fail the check: nine zero bytes would need the
    // checksum 0xFF, and nine 0xFF bytes sum to 0x8F7 and would need 0xF7.
    unsigned sum = 0xFF;
    for (std::uint8_t r : registers) {
        sum += r;
    }
    return static_cast<std::uint8_t>(sum);
}

ConfigSlot ConfigSlot::FromImage(std::span<const std::uint8_t, 8> registers) {
    ConfigSlot slot;
    std::copy(registers.begin(), registers.end(), slot.bytes.begin());
    slot.bytes[kChecksumOffset] = SlotChecksum(registers);
    return slot;
}

bool ConfigSlot::checksumHolds() const {
    return SlotChecksum(registers()) == checksum();
}

SlotStoreResult StoreSlot(const SlotPlace& slot, std::span<const std::uint8_t, 8> image,
                          const std::function<void(const SlotStoreResult&)>& insideWindow,
                          BoardState& board) {
    // The record is complete before the window opens, so the bus is held for the transfers and the
    // callback alone.
    const ConfigSlot record = ConfigSlot::FromImage(image);
    EepromWindow window(kModeEepromFast, board);
    window.Prime(kPrimeSubaddress);
    SlotStoreResult result;
    result.recordWritten =
        BoardWriteI2C(board, slot.address, ConfigSlot::kSize, record.bytes.data()) == 0;
    // The window is still open here and closes when it goes out of scope at the return, so the
    // callback must not start chip transfers of its own.
    if (insideWindow) {
        insideWindow(result);
    }
    return result;
}

SlotReadResult ReadSlot(const SlotPlace& slot, BoardState& board) {
    SlotReadResult result;
    EepromReadWindow window(board);
    // A read that fails part-way can leave some bytes in the record, so read has to be checked
    // before its contents are used.
    result.read =
        BoardReadI2C(board, slot.address, ConfigSlot::kSize, result.record.bytes.data()) == 0;
    return result;
}

SlotLoadResult LoadSlot(const SlotPlace& slot, BoardState& board) {
    SlotLoadResult result;
    result.slot = ReadSlot(slot, board);
    // The read is judged before the checksum, so a broken transfer is reported as such and not as
    // an invalid record.
    if (!result.slot.read) {
        result.outcome = SlotLoadOutcome::ReadFailed;
        return result;
    }
    if (!result.slot.record.checksumHolds()) {
        result.outcome = SlotLoadOutcome::InvalidChecksum;
        return result;
    }
    const auto registers = result.slot.record.registers();
    // The image is replaced here alone, after both checks, so a refused slot leaves the registers
    // in memory as they were.
    std::copy(registers.begin(), registers.end(), std::begin(board.registerImage));
    result.outcome = SlotLoadOutcome::Loaded;
    return result;
}

SlotLoadResult LoadSlotIntoChip(const SlotPlace& slot, BoardState& board) {
    SlotLoadResult result = LoadSlot(slot, board);
    // chipWritten stays false both when the load was refused and when the write failed; loaded()
    // tells the two apart.
    if (result.loaded()) {
        result.chipWritten = WriteRegisterImage(board) == 0;
    }
    return result;
}

ChipSlotStoreOutcome StoreChipRegistersInSlot(const SlotPlace& slot, BoardState& board) {
    // The read fills board.registerImage, and the write-back and the store both take their bytes
    // from it, so an edit not yet sent to the chip is lost.
    if (ReadRegisterImage(board) != 0)
        return ChipSlotStoreOutcome::ReadFailed;
    if (WriteRegisterImage(board) != 0)
        return ChipSlotStoreOutcome::WriteFailed;
    return StoreSlot(slot, board.registerImage, {}, board).recordWritten
               ? ChipSlotStoreOutcome::Stored
               : ChipSlotStoreOutcome::RecordFailed;
}
