// SPDX-License-Identifier: MIT
#include "ops/chip_transfers.h"

#include "model/bus_addressing.h"
#include "model/eeprom_window.h"
#include "ops/board_link.h"
#include "ops/port_access.h"

#include <pyxalink/pyxalink.h>

namespace {
constexpr std::uint8_t kAdd0 = 0x40; // port 3 bit 6
constexpr std::uint8_t kAdd1 = 0x80; // port 3 bit 7
} // namespace

bool ReadChipBytes(int subaddress, std::span<std::uint8_t> bytes) {
    const bool read = Pyxa_ReadI2C(subaddress, static_cast<int>(bytes.size()), bytes.data()) == 0;
    if (read && !bytes.empty()) {
        BridgeModeCarried();
    }
    return read;
}

bool WriteChipBytes(int subaddress, std::span<const std::uint8_t> bytes) {
    if (!bytes.empty() && !EnsureChipMode()) {
        return false;
    }
    return Pyxa_WriteI2C(subaddress, static_cast<int>(bytes.size()), bytes.data()) == 0;
}

// Both word transfers start with the 0x9A request that carries the mode.
bool ReadChipWords(int subaddress, std::span<std::uint16_t> words) {
    const bool read =
        Pyxa_ReadI2CWord(subaddress, static_cast<int>(words.size()), words.data()) == 0;
    if (read) {
        BridgeModeCarried();
    }
    return read;
}

bool WriteChipWords(int subaddress, std::span<const std::uint16_t> words) {
    const bool written =
        Pyxa_WriteI2CWord(subaddress, static_cast<int>(words.size()), words.data()) == 0;
    if (written) {
        BridgeModeCarried();
    }
    return written;
}

std::string UnsentChipWriteText() {
    if (!ChipWriteWithheld()) {
        return {};
    }
    const std::string said = RequestErrorText(Pyxa_GetLastError());
    return "the read that sets the bridge to the chip's mode failed" +
           (said.empty() ? std::string() : " (" + said + ")") + ", so nothing was written";
}

bool ChooseBusClock(bool fast) {
    g_fastClock = fast ? 1 : 0;
    const std::optional<std::uint8_t> port3 = ReadMicroPort(opsdetail::kAddressPort);
    if (port3) {
        g_chipAddress = ChipAddressFromPort3(*port3);
    }
    g_busMode = ChipModeFromClock(g_fastClock);
    Pyxa_SetI2CDeviceAddress(static_cast<int>(g_chipAddress), g_busMode);
    return port3.has_value();
}

// The library leaves the byte alone when a port read fails; an absent value says so, so that
// nothing is ever written to a port from a byte nobody read.
std::optional<std::uint8_t> ReadMicroPort(int port) {
    unsigned char value = 0;
    if (Pyxa_ReadPort(port, &value) != 0) {
        return std::nullopt;
    }
    return value;
}

bool WriteMicroPort(int port, std::uint8_t value) {
    return Pyxa_WritePort(port, value) == 0;
}

std::optional<AddressPins> ReadAddressPins() {
    const std::optional<std::uint8_t> port3 = ReadMicroPort(opsdetail::kAddressPort);
    if (!port3) {
        return std::nullopt;
    }
    return AddressPins{(*port3 & kAdd0) != 0, (*port3 & kAdd1) != 0};
}

bool WriteAddressPins(AddressPins pins) {
    const std::optional<std::uint8_t> read = ReadMicroPort(opsdetail::kAddressPort);
    std::uint8_t port3 = read.value_or(0);
    port3 = static_cast<std::uint8_t>(pins.add0 ? port3 | kAdd0 : port3 & ~kAdd0);
    port3 = static_cast<std::uint8_t>(pins.add1 ? port3 | kAdd1 : port3 & ~kAdd1);
    g_chipAddress = ChipAddressFromPort3(port3);
    // The address follows the boxes in any case, but bits 5..0 of a port nobody read are
    // unknown: writing them would set the board's other lines to a guess.
    return read && WriteMicroPort(opsdetail::kAddressPort, port3);
}
