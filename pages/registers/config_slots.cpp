// SPDX-License-Identifier: MIT
#include "pages/registers/config_slots.h"

#include "framework/seams.h"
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

void StoreConfigSlot(const SlotPlace& slot) {
    const ConfigSlot record = ConfigSlot::FromImage(RegisterImage);
    EepromWindow window(kModeEepromFast);
    window.Prime(kPrimeSubaddress);
    if (Pyxa_WriteI2C(slot.address, ConfigSlot::kSize, record.bytes.data()) != 0) {
        AfxMessageBox(slot.writeError);
    }
}

bool LoadConfigSlot(const SlotPlace& slot) {
    std::uint8_t loaded[kRegisterCount] = {};
    int result = 1;
    {
        EepromReadWindow window;
        result = Pyxa_ReadI2C(slot.address, kRegisterCount, loaded);
    }
    if (result != 0) {
        return false;
    }
    std::copy(std::begin(loaded), std::end(loaded), std::begin(RegisterImage));
    return true;
}
