// SPDX-License-Identifier: MIT
#include "pages/registers/register_set_origin.h"

#include <pyxalink/pyxalink.h>

#include "model/register_image.h"
#include "ops/frequency_plan.h"

// Identifies the part from RegisterImage as it stands, without reading the chip; device stays
// unset when the path query fails.
RegisterSetOrigin CurrentRegisterSetOrigin() {
    RegisterSetOrigin origin;
    origin.part = IdentifyChipPart(RegisterImage);
    char path[512] = {};
    if (Pyxa_GetDevicePath(path, sizeof path) == 0)
        origin.device = path;
    return origin;
}
