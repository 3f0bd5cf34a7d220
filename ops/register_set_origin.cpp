// SPDX-License-Identifier: MIT
#include "ops/register_set_origin.h"

#include <pyxalink/pyxalink.h>

#include "ops/frequency_plan.h"

RegisterSetOrigin RegisterSetOriginOf(const std::uint8_t* registers) {
    RegisterSetOrigin origin;
    origin.part = IdentifyChipPart(registers);
    char path[512] = {};
    if (Pyxa_GetDevicePath(path, sizeof path) == 0)
        origin.device = path;
    return origin;
}
