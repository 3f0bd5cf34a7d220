// SPDX-License-Identifier: MIT
// The bridge's USB identity, from the build setting PYXALINK_USB_ID (CMakeLists.txt), which the
// udev rule and the AppStream data follow too.
#pragma once

#include <cstdint>

namespace pyxa {

inline constexpr std::uint16_t kBridgeVendorId = PYXALINK_USB_VENDOR_ID;
inline constexpr std::uint16_t kBridgeProductId = PYXALINK_USB_PRODUCT_ID;
#ifdef PYXALINK_USB_PRODUCT_PREFIX
// The pair is a shared test ID: only a device whose product string starts so is our bridge.
inline constexpr const char* kBridgeProductPrefix = PYXALINK_USB_PRODUCT_PREFIX;
#else
inline constexpr const char* kBridgeProductPrefix = nullptr;
#endif

} // namespace pyxa
