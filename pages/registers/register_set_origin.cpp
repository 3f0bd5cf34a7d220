// SPDX-License-Identifier: MIT
#include "pages/registers/register_set_origin.h"

#include <cstdlib>

RegisterSetOrigin CurrentRegisterSetOrigin() {
    RegisterSetOrigin origin;
    if (const char* device = std::getenv("PYXALINK_DEVICE"))
        origin.device = device;
    return origin;
}
