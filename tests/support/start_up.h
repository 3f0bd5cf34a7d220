// SPDX-License-Identifier: MIT
// The library connected and the chip addressed as the program's start-up leaves them.
#pragma once

#include "model/bus_addressing.h"

#include <pyxalink/pyxalink.h>

namespace testsupport {

// Opens the bridge, reads the chip's address pins from port 3 and addresses the chip with the
// 400 kHz mode, setting g_fastClock, g_busMode and g_chipAddress. False when no board opens.
inline bool ConnectAsStartUp() {
    if (Pyxa_OpenUsbDevice() != 0)
        return false;
    unsigned char port3 = 0;
    Pyxa_ReadPort(3, &port3);
    g_fastClock = 1;
    g_busMode = kModeChipFast;
    g_chipAddress = ChipAddressFromPort3(port3);
    Pyxa_SetI2CDeviceAddress(static_cast<int>(g_chipAddress), kModeChipFast);
    return true;
}

} // namespace testsupport
