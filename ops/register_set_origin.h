// SPDX-License-Identifier: MIT
// What a saved register set says about where it came from.
#pragma once

#include "model/register_set_file.h"

#include <cstdint>

// Where a set read from the chip comes from: the part told from the registers, and the device the
// library has open. The program, the command line and Python save with the same words.
RegisterSetOrigin RegisterSetOriginOf(const std::uint8_t* registers);
