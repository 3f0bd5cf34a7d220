// SPDX-License-Identifier: MIT
// A device exported with USB/IP belongs to usbip-host, which drives it for the host that attached
// it but claims no interface: our claim would succeed, and two hosts would then talk to one
// bridge at once. The kernel says which driver a device is bound to in sysfs.
#pragma once

#include <cstdint>

namespace pyxa {

// Whether the device on `bus` behind the hub ports `ports[0..count)` is bound to usbip-host:
// `sysfs`/bus/usb/devices/<bus>-<port>.<port>.../driver names it. `sysfs` is "/sys" but for tests.
bool boundToUsbIpHost(const char* sysfs, int bus, const std::uint8_t* ports, int count) noexcept;

} // namespace pyxa
