// SPDX-License-Identifier: MIT
// The registers' JSON document, printed by `regs --json` and written by `export --format json`.
#pragma once

#include "cli/json.h"

#include <cstdint>
#include <span>

// {"registers": [8 ints], "fields": {"Divider N": 5, ...}}, fields in the register page's order.
JsonWriter RegistersJson(std::span<const std::uint8_t, 8> registers);
