// SPDX-License-Identifier: MIT
// A connection to one board: device, current address and mode, last path tried, last error. The
// process's default connection (the one the specified exports act on) is one of them, and every
// board handle is another; all share the code below.
#pragma once

#include "bridge/bridge_request.h"
#include "bridge/platform/transport.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace pyxa {

// Room for the current device path, terminator included; a longer path is never tried.
inline constexpr std::size_t kDevicePathCapacity = 512;

class Connection {
public:
    Connection() noexcept; // registered for the fork rule
    ~Connection();         // closes the device
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Held by every export for its whole call: requests of two threads never interleave on the
    // wire, and a close waits for the transfer in flight.
    std::mutex lock;
    std::unique_ptr<Transport> device; // null while closed
    std::uint32_t address = 0;
    std::uint8_t mode = 0x03;
    char devicePath[kDevicePathCapacity] = {};
    // The last failure of a call on this connection (a handle's Pyxa_BoardGetLastError).
    std::atomic<int> lastError{0};

    // Records a failure for the calling thread and for this connection; returns 1, the exports'
    // failure.
    int fail(int error) noexcept;

    // Sends one request on the open device; the caller holds the lock. This is the only place a
    // transport's result becomes the request's success or failure: the call must succeed and give
    // exactly the reply length. `reply` (kind.replyLength bytes, or null when the reply is
    // ignored) is written only on success. A failure records the error.
    bool transact(RequestKind kind, std::uint16_t value, std::uint16_t index,
                  std::uint8_t* reply) noexcept;

    // Opens the named device (null: the walk, or $PYXALINK_DEVICE), replacing any device open
    // before. `waitMs` > 0: a board another program holds is waited for that long, in turn with
    // the others waiting for it. The caller holds the lock. 0 on success, else 1 with the error
    // recorded.
    int open(const char* path, int waitMs) noexcept;
};

// The process's one default connection.
Connection& connection() noexcept;

// The calling thread's last error, as Pyxa_GetLastError reports it.
void setLastError(int error) noexcept;
int lastError() noexcept;

} // namespace pyxa

// A board handle of the C interface: one connection of its own.
struct Pyxa_Board {
    pyxa::Connection connection;
};
