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
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kEepromAddress = 0xA0;

struct WalkResult {
    std::unique_ptr<pyxa::Transport> device;
    int lastError = ENODEV;    // the errno of the last attempt that failed, ENODEV: none tried
    bool sawBusy = false;      // some board was there but in use by another process
    std::size_t busyEntry = 0; // the last board found in use
};

// Walks the list and opens the first entry that opens, within the open's time bound.
WalkResult openFirst(pyxa::Connection& c, const pyxa::DeviceList& list) {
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
        // A full listen queue is asked again only when this is the one board to try: in a walk,
        // a board stopped with its queue full must not hold up the others.
        if (auto device = list.open(entry, failure, entries.size() == 1 ? deadline : 0)) {
            result.device = std::move(device);
            return result;
        }
        result.lastError = failure.error;
        if (failure.error == EBUSY) {
            result.sawBusy = true;
            result.busyEntry = i;
        }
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

// The busy board of a walk that found every board it could use in use, opened once it is free
// or the wait is over. One board waits in turn with the others asking for it (its queue); with
// several in use, each is asked again in turn until one is free, and the lines of the tries
// after the walk's are only those of the last.
void waitForBusy(pyxa::Connection& c, const pyxa::DeviceList& list, WalkResult& walk,
                 long long waitDeadline) {
    const auto& entries = list.entries();
    std::vector<std::size_t> busy;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].path.size() < pyxa::kDevicePathCapacity)
            busy.push_back(i);
    const bool queue = busy.size() == 1;
    pyxa::OpenFailure failure;
    std::size_t tried = walk.busyEntry;
    for (std::size_t turn = 0; !walk.device; ++turn) {
        if (!queue && pyxa::monotonicMs() >= waitDeadline)
            break;
        tried = queue ? busy.front() : busy[turn % busy.size()];
        failure = pyxa::OpenFailure{};
        const long long bound = queue ? waitDeadline : 0;
        walk.device = list.open(entries[tried], failure, bound, queue ? waitDeadline : 0);
        if (queue)
            break;
        if (!walk.device && failure.error == EBUSY && turn % busy.size() == busy.size() - 1)
            pyxa::pauseMs(pyxa::kWaitPollMs);
    }
    const std::string& path = entries[tried].path;
    std::memcpy(c.devicePath, path.c_str(), path.size() + 1);
    pyxa::trace::attempting(c.devicePath);
    if (walk.device)
        return;
    walk.lastError = failure.error;
    walk.sawBusy = walk.sawBusy || failure.error == EBUSY;
    if (failure.why)
        pyxa::trace::refused(c.devicePath, failure.why);
    if (failure.holder > 0)
        pyxa::trace::heldBy(c.devicePath, failure.holder);
    pyxa::trace::failedToOpen(c.devicePath);
}

} // namespace

namespace pyxa {

int Connection::open(const char* path, int waitMs) noexcept {
    const long long waitDeadline = monotonicMs() + (waitMs > 0 ? waitMs : 0);
    // A device still open from before is released first: the board is this connection's
    // already, and its lock or interface claim must not make the board look busy to ourselves.
    device.reset();
    {
        const std::lock_guard guard(trace::requestTraceLock);
        trace::configureRequestTrace();
    }
    WalkResult walk;
    try {
        if (auto list = path ? DeviceList::only(path) : DeviceList::forOpen()) {
            walk = openFirst(*this, *list);
            if (!walk.device && walk.sawBusy && waitMs > 0)
                waitForBusy(*this, *list, walk, waitDeadline);
        } else {
            walk.lastError = ENOMEM;
        }
    } catch (...) {
        walk.lastError = ENOMEM;
    }
    device = std::move(walk.device);
    if (!device) {
        trace::noDeviceOpened(devicePath, walk.lastError);
        // A board in use explains the failure better than a stale entry tried after it.
        return fail(walk.sawBusy ? EBUSY : walk.lastError);
    }
    address = kEepromAddress;
    trace::deviceName(devicePath);
    setLastError(0);
    lastError.store(0, std::memory_order_relaxed);
    return 0;
}

} // namespace pyxa

namespace {

const char* pathOrWalk(const char* path) noexcept {
    return path && *path ? path : nullptr;
}

} // namespace

extern "C" int Pyxa_OpenUsbDevice(void) {
    pyxa::Connection& c = pyxa::connection();
    std::lock_guard lock(c.lock);
    return c.open(nullptr, 0);
}

extern "C" int Pyxa_OpenDevice(const char* path) {
    pyxa::Connection& c = pyxa::connection();
    std::lock_guard lock(c.lock);
    return c.open(pathOrWalk(path), 0);
}

namespace {

int closeDevice(pyxa::Connection& c) noexcept {
    std::lock_guard lock(c.lock);
    if (!c.device)
        return c.fail(ENOTCONN);
    c.device.reset();
    return 0;
}

int devicePathOf(pyxa::Connection& c, char* buffer, int capacity) noexcept {
    const std::lock_guard<std::mutex> guard(c.lock);
    if (buffer && capacity > 0)
        buffer[0] = '\0';
    if (!c.device)
        return c.fail(ENOTCONN);
    const std::size_t length = std::strlen(c.devicePath);
    if (!buffer || capacity <= 0 || length >= static_cast<std::size_t>(capacity))
        return c.fail(ERANGE);
    std::memcpy(buffer, c.devicePath, length + 1);
    return 0;
}

} // namespace

extern "C" int Pyxa_CloseUsbDevice(void) {
    return closeDevice(pyxa::connection());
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
    return devicePathOf(pyxa::connection(), buffer, capacity);
}

extern "C" Pyxa_Board* Pyxa_BoardOpen(const char* path, int waitMs) {
    Pyxa_Board* board = new (std::nothrow) Pyxa_Board;
    if (!board) {
        pyxa::setLastError(ENOMEM);
        return nullptr;
    }
    int failed;
    {
        std::lock_guard lock(board->connection.lock);
        failed = board->connection.open(pathOrWalk(path), waitMs);
    }
    if (failed) {
        const int error = pyxa::lastError();
        delete board;
        pyxa::setLastError(error);
        return nullptr;
    }
    return board;
}

extern "C" int Pyxa_BoardClose(Pyxa_Board* board) {
    if (!board) {
        pyxa::setLastError(EINVAL);
        return 1;
    }
    delete board; // waits for a call in flight on it
    return 0;
}

extern "C" int Pyxa_BoardGetLastError(Pyxa_Board* board) {
    return board ? board->connection.lastError.load(std::memory_order_relaxed) : EINVAL;
}

extern "C" int Pyxa_BoardGetDevicePath(Pyxa_Board* board, char* buffer, int capacity) {
    if (!board) {
        if (buffer && capacity > 0)
            buffer[0] = '\0';
        pyxa::setLastError(EINVAL);
        return 1;
    }
    return devicePathOf(board->connection, buffer, capacity);
}
