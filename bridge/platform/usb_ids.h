// SPDX-License-Identifier: MIT
// The bridge's USB identity, from the build setting PYXALINK_USB_ID (CMakeLists.txt), which the
// udev rule and the AppStream data follow too.
#pragma once

#include <cstdint>

namespace pyxa {

inline constexpr std::uint16_t kBridgeVendorId = PYXALINK_USB_VENDOR_ID;
inline constexpr std::uint16_t kBridgeProductId = PYXALINK_USB_PRODUCT_ID;

} // namespace pyxa
