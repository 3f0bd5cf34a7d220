// SPDX-License-Identifier: MIT
#include "pages/registers/register_set_origin.h"

#include <cstdlib>

#include "model/register_image.h"
#include "ops/frequency_plan.h"

RegisterSetOrigin CurrentRegisterSetOrigin() {
    RegisterSetOrigin origin;
    origin.part = IdentifyChipPart(RegisterImage);
    if (const char* device = std::getenv("PYXALINK_DEVICE"))
        origin.device = device;
    return origin;
}
