// SPDX-License-Identifier: MIT
#include "bridge/platform/usbip_export.h"

#include <unistd.h>

#include <cstring>
#include <string>

namespace pyxa {

bool boundToUsbIpHost(const char* sysfs, int bus, const std::uint8_t* ports, int count) noexcept {
    // The caller passes what its port lookup returned: a negative error or an empty chain names no
    // device directory, so it counts as not exported.
    if (count <= 0)
        return false;
    try {
        // The kernel's device name: bus, a dash, then the port chain joined by dots ("3-1.4").
        std::string link = std::string(sysfs) + "/bus/usb/devices/" + std::to_string(bus);
        for (int i = 0; i < count; ++i) {
            link += i == 0 ? '-' : '.';
            link += std::to_string(ports[i]);
        }
        link += "/driver";
        char target[256];
        // readlink writes no terminator, so one byte is kept back for it. A device with no driver
        // link ends here too.
        const ssize_t len = ::readlink(link.c_str(), target, sizeof target - 1);
        if (len <= 0)
            return false;
        target[len] = '\0';
        // The link's target is a path; only its last component is the driver's name.
        const char* name = std::strrchr(target, '/');
        return std::strcmp(name ? name + 1 : target, "usbip-host") == 0;
    } catch (...) {
        return false;
    }
}

} // namespace pyxa
