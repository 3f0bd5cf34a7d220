// SPDX-License-Identifier: MIT
#include "ops/chip_transfers.h"

#include "model/bus_addressing.h"
#include "model/eeprom_window.h"
#include "ops/port_access.h"

#include <pyxalink/pyxalink.h>

namespace {
constexpr std::uint8_t kAdd0 = 0x40; // port 3 bit 6
constexpr std::uint8_t kAdd1 = 0x80; // port 3 bit 7
} // namespace

// The bridge mode is marked as carried whether or not the read succeeded, but not for an empty
// span, which has nothing to request.
bool ReadChipBytes(int subaddress, std::span<std::uint8_t> bytes, BoardState& board) {
    const bool read =
        BoardReadI2C(board, subaddress, static_cast<int>(bytes.size()), bytes.data()) == 0;
    if (!bytes.empty()) {
        BridgeModeCarried(board);
    }
    return read;
}

// The mode has to be in place before the first byte goes out, so a write ensures it beforehand,
// where the other transfers here mark it afterwards.
bool WriteChipBytes(int subaddress, std::span<const std::uint8_t> bytes, BoardState& board) {
    if (!bytes.empty()) {
        EnsureChipMode(board);
    }
    return BoardWriteI2C(board, subaddress, static_cast<int>(bytes.size()), bytes.data()) == 0;
}

// Both word transfers start with the 0x9A request that carries the mode.
bool ReadChipWords(int subaddress, std::span<std::uint16_t> words, BoardState& board) {
    const bool read =
        BoardReadI2CWord(board, subaddress, static_cast<int>(words.size()), words.data()) == 0;
    BridgeModeCarried(board);
    return read;
}

// The count passed on is in words, not bytes: four words cover the eight registers.
bool WriteChipWords(int subaddress, std::span<const std::uint16_t> words, BoardState& board) {
    const bool written =
        BoardWriteI2CWord(board, subaddress, static_cast<int>(words.size()), words.data()) == 0;
    BridgeModeCarried(board);
    return written;
}

bool ChooseBusClock(bool fast, BoardState& board) {
    // The clock is set first because busMode is derived from it below, and the library is
    // addressed last so that it gets the new mode together with the address.
    board.fastClock = fast ? 1 : 0;
    const std::optional<std::uint8_t> port3 = ReadMicroPort(opsdetail::kAddressPort, board);
    if (port3) {
        board.chipAddress = ChipAddressFromPort3(*port3);
    }
    board.busMode = ChipModeFromClock(board.fastClock);
    // Done even when port 3 did not answer: the new clock still takes effect, with the address
    // known before.
    BoardSetI2CDeviceAddress(board, static_cast<int>(board.chipAddress), board.busMode);
    return port3.has_value();
}

// The library leaves the byte alone when a port read fails; an absent value says so, so that
// nothing is ever written to a port from a byte nobody read.
std::optional<std::uint8_t> ReadMicroPort(int port, BoardState& board) {
    unsigned char value = 0;
    if (BoardReadPort(board, port, &value) != 0) {
        return std::nullopt;
    }
    return value;
}

bool WriteMicroPort(int port, std::uint8_t value, BoardState& board) {
    return BoardWritePort(board, port, value) == 0;
}

std::optional<AddressPins> ReadAddressPins(BoardState& board) {
    const std::optional<std::uint8_t> port3 = ReadMicroPort(opsdetail::kAddressPort, board);
    if (!port3) {
        return std::nullopt;
    }
    // A port byte of 0x40 gives add0 true and add1 false; the other six bits are ignored.
    return AddressPins{(*port3 & kAdd0) != 0, (*port3 & kAdd1) != 0};
}

bool WriteAddressPins(AddressPins pins, BoardState& board) {
    std::uint8_t port3 = ReadMicroPort(opsdetail::kAddressPort, board).value_or(0);
    // Both pins are replaced one after the other in the same byte. With 0x65 read, add0 false and
    // add1 true, it becomes 0x25 and then 0xA5, and bits 5..0 stay as they were.
    port3 = static_cast<std::uint8_t>(pins.add0 ? port3 | kAdd0 : port3 & ~kAdd0);
    port3 = static_cast<std::uint8_t>(pins.add1 ? port3 | kAdd1 : port3 & ~kAdd1);
    // The address is taken from the byte about to be written, before the write, so chipAddress
    // follows the requested pins even when this returns false.
    board.chipAddress = ChipAddressFromPort3(port3);
    return WriteMicroPort(opsdetail::kAddressPort, port3, board);
}
