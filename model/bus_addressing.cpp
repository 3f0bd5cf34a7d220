// SPDX-License-Identifier: MIT
#include "model/bus_addressing.h"

// Holds the program-wide addressing state, zero until a caller sets it.
std::uint32_t g_chipAddress = 0;
std::uint8_t g_fastClock = 0;
std::uint8_t g_busMode = 0;
int g_revisionOne = 0;
