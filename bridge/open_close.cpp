// SPDX-License-Identifier: MIT
// Opening and closing: discovery, the walk with its trace lines, exclusive use of a board, and
// the list of devices a walk would try.
#include "bridge/connection.h"
#include "bridge/platform/device_list.h"
#include "bridge/trace.h"

#include <pyxalink/pyxalink.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kEepromAddress = 0xA0;

struct WalkResult {
    std::unique_ptr<pyxa::Transport> device;
    int lastError = ENODEV; // the errno of the last attempt that failed, ENODEV: none tried
    bool sawBusy = false;   // some board was there but in use by another process
};

// Walks the list and opens the first entry that opens, within the open's time bound.
WalkResult openFirst(const pyxa::DeviceList& list) {
    pyxa::Connection& c = pyxa::connection();
    WalkResult result;
    const auto& entries = list.entries();
    const long long deadline = pyxa::monotonicMs() + pyxa::kOpenBoundMs;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const pyxa::DeviceEntry& entry = entries[i];
        if (pyxa::monotonicMs() > deadline) {
            pyxa::trace::openBoundReached(pyxa::kOpenBoundMs, entries.size() - i);
            result.lastError = ETIMEDOUT;
            break;
        }
        if (entry.path.size() >= pyxa::kDevicePathCapacity) {
            // Tried neither truncated nor overrunning the current path; still worth a line.
            result.lastError = ENAMETOOLONG;
            pyxa::trace::failedToOpen(entry.path.c_str());
            continue;
        }
        std::memcpy(c.devicePath, entry.path.c_str(), entry.path.size() + 1);
        pyxa::trace::attempting(c.devicePath);
        pyxa::OpenFailure failure;
        if (auto device = list.open(entry, failure)) {
            result.device = std::move(device);
            return result;
        }
        result.lastError = failure.error;
        result.sawBusy = result.sawBusy || failure.error == EBUSY;
        if (failure.why)
            pyxa::trace::refused(c.devicePath, failure.why);
        if (failure.holder > 0)
            pyxa::trace::heldBy(c.devicePath, failure.holder);
        pyxa::trace::failedToOpen(c.devicePath);
    }
    if (list.cut())
        pyxa::trace::listCut(entries.size());
    return result;
}

// The open shared by both exports: the named device, else the walk. The caller holds the
// connection's lock.
int openFrom(const char* path) {
    pyxa::Connection& c = pyxa::connection();
    // A handle still open from before is released first: the board is this process's already,
    // and its lock or interface claim must not make the board look busy to ourselves.
    c.device.reset();
    pyxa::trace::configureRequestTrace();
    WalkResult walk;
    try {
        if (auto list = path ? pyxa::DeviceList::only(path) : pyxa::DeviceList::forOpen())
            walk = openFirst(*list);
        else
            walk.lastError = ENOMEM;
    } catch (...) {
        walk.lastError = ENOMEM;
    }
    c.device = std::move(walk.device);
    if (!c.device) {
        pyxa::trace::noDeviceOpened(c.devicePath, walk.lastError);
        // A board in use explains the failure better than a stale entry tried after it.
        pyxa::setLastError(walk.sawBusy ? EBUSY : walk.lastError);
        return 1;
    }
    c.address = kEepromAddress;
    pyxa::trace::deviceName(c.devicePath);
    pyxa::setLastError(0);
    return 0;
}

} // namespace

extern "C" int Pyxa_OpenUsbDevice(void) {
    pyxa::Connection& c = pyxa::connection();
    std::lock_guard lock(c.lock);
    return openFrom(nullptr);
}

extern "C" int Pyxa_OpenDevice(const char* path) {
    pyxa::Connection& c = pyxa::connection();
    std::lock_guard lock(c.lock);
    return openFrom(path && *path ? path : nullptr);
}

extern "C" int Pyxa_CloseUsbDevice(void) {
    pyxa::Connection& c = pyxa::connection();
    std::lock_guard lock(c.lock);
    if (!c.device) {
        pyxa::setLastError(ENOTCONN);
        return 1;
    }
    c.device.reset();
    return 0;
}

extern "C" int Pyxa_ListDevices(char* buffer, int capacity, int* length) {
    std::string text;
    try {
        if (auto list = pyxa::DeviceList::forOpen()) {
            for (const pyxa::DeviceEntry& entry : list->entries()) {
                text += entry.path;
                text += '\n';
            }
        } else {
            pyxa::setLastError(ENOMEM);
            return 1;
        }
    } catch (...) {
        pyxa::setLastError(ENOMEM);
        return 1;
    }
    const bool fits = buffer && capacity > 0 && text.size() < static_cast<std::size_t>(capacity);
    if (length)
        *length = text.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX
                                                                  : static_cast<int>(text.size());
    if (buffer && capacity > 0)
        buffer[0] = '\0';
    if (!fits) {
        pyxa::setLastError(ERANGE);
        return 1;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

extern "C" int Pyxa_GetLastError(void) {
    return pyxa::lastError();
}

extern "C" int Pyxa_GetDevicePath(char* buffer, int capacity) {
    pyxa::Connection& c = pyxa::connection();
    const std::lock_guard<std::mutex> guard(c.lock);
    if (buffer && capacity > 0)
        buffer[0] = '\0';
    if (!c.device) {
        pyxa::setLastError(ENOTCONN);
        return 1;
    }
    const std::size_t length = std::strlen(c.devicePath);
    if (!buffer || capacity <= 0 || length >= static_cast<std::size_t>(capacity)) {
        pyxa::setLastError(ERANGE);
        return 1;
    }
    std::memcpy(buffer, c.devicePath, length + 1);
    return 0;
}
