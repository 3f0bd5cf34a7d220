// SPDX-License-Identifier: MIT
// The bridge's USB identity; packaging/60-pyxalink.rules matches the same pair.
#pragma once

#include <cstdint>

namespace pyxa {

inline constexpr std::uint16_t kBridgeVendorId = 0x1209;
inline constexpr std::uint16_t kBridgeProductId = 0x0001;

} // namespace pyxa
