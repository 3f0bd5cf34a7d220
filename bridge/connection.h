// SPDX-License-Identifier: MIT
// The one connection of the process: device, current address and mode, last path tried.
#pragma once

#include "bridge/bridge_request.h"
#include "bridge/platform/transport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace pyxa {

// Room for the current device path, terminator included; a longer path is never tried.
inline constexpr std::size_t kDevicePathCapacity = 512;

struct Connection {
    // Held by every export for its whole call: requests of two threads never interleave on the
    // wire, and a close waits for the transfer in flight.
    std::mutex lock;
    std::unique_ptr<Transport> device; // null while closed
    std::uint32_t address = 0;
    std::uint8_t mode = 0x03;
    char devicePath[kDevicePathCapacity] = {};
};

Connection& connection() noexcept;

// The calling thread's last error, as Pyxa_GetLastError reports it.
void setLastError(int error) noexcept;
int lastError() noexcept;

// Sends one request on the open device; the caller holds the connection's lock. This is the
// only place a transport's result becomes the request's success or failure: the call must
// succeed and give exactly the reply length. `reply` (kind.replyLength bytes, or null when the
// reply is ignored) is written only on success. A failure sets the last error.
bool transact(RequestKind kind, std::uint16_t value, std::uint16_t index,
              std::uint8_t* reply) noexcept;

} // namespace pyxa
