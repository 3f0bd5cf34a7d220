// SPDX-License-Identifier: MIT
// Pyxa_OpenUsbDevice and Pyxa_CloseUsbDevice: discovery, open and the trace lines.
#include "bridge/connection.h"
#include "bridge/platform/device_list.h"
#include "bridge/trace.h"

#include <pyxalink/pyxalink.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr std::uint32_t kEepromAddress = 0xA0;

// Walks the device list and opens the first entry that opens; `lastError` ends as the errno of
// the last attempt that failed (ENODEV when nothing was there to try).
std::unique_ptr<pyxa::Transport> openFirst(const pyxa::DeviceList& list, int& lastError) {
    pyxa::Connection& c = pyxa::connection();
    for (const pyxa::DeviceEntry& entry : list.entries()) {
        if (entry.path.size() >= pyxa::kDevicePathCapacity) {
            // Tried neither truncated nor overrunning the current path; still worth a line.
            lastError = ENAMETOOLONG;
            pyxa::trace::failedToOpen(entry.path.c_str());
            continue;
        }
        std::memcpy(c.devicePath, entry.path.c_str(), entry.path.size() + 1);
        pyxa::trace::attempting(c.devicePath);
        int error = 0;
        if (auto device = list.open(entry, error))
            return device;
        lastError = error;
        pyxa::trace::failedToOpen(c.devicePath);
    }
    return nullptr;
}

} // namespace

extern "C" int Pyxa_OpenUsbDevice(void) {
    pyxa::Connection& c = pyxa::connection();
    int lastError = ENODEV;
    std::unique_ptr<pyxa::Transport> device;
    try {
        if (auto list = pyxa::DeviceList::enumerate())
            device = openFirst(*list, lastError);
        else
            lastError = ENOMEM;
    } catch (...) {
        lastError = ENOMEM;
    }
    // The result replaces the handle, valid or not; a handle still open from before is released
    // here rather than lost.
    c.device = std::move(device);
    if (!c.device) {
        pyxa::trace::noDeviceOpened(c.devicePath, lastError);
        return 1;
    }
    c.address = kEepromAddress;
    pyxa::trace::deviceName(c.devicePath);
    return 0;
}

extern "C" int Pyxa_CloseUsbDevice(void) {
    pyxa::Connection& c = pyxa::connection();
    if (!c.device)
        return 1;
    c.device.reset();
    return 0;
}
