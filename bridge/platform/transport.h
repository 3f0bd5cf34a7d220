// SPDX-License-Identifier: MIT
// One device I/O-control call, the same for a USB bridge and a simulated board.
#pragma once

#include "bridge/bridge_request.h"

#include <cstdint>

namespace pyxa {

// Every send, receive and control transfer gives up after this long, so a device that stops
// answering fails the request instead of hanging the caller.
inline constexpr int kIoTimeoutMs = 1000;

// How long one whole open may take, whatever the device directory holds.
inline constexpr int kOpenBoundMs = 1500;

// How often a wait for a board in use, or for a listen queue with room, looks again.
inline constexpr int kWaitPollMs = 5;

// The monotonic clock in milliseconds, what the bounds above are measured on.
long long monotonicMs() noexcept;

// Sleeps that long (interruptions resumed).
void pauseMs(int milliseconds) noexcept;

// Why a device did not open: errno-style, and for a refusal the trace should explain, the text
// that follows the path in its trace line (null when the error speaks for itself).
struct OpenFailure {
    int error = 0;
    const char* why = nullptr;
    int holder = 0; // EBUSY: the process that holds the device, 0 when unknown
};

class Transport {
public:
    virtual ~Transport() = default;

    // Sends one request and receives its reply into `reply` (room for replyLength bytes).
    // Returns the number of reply bytes the device gave, or a negative errno value. Whether that
    // makes the request a success is decided by the caller, in one place.
    virtual long transfer(const BridgeRequest& request, std::uint16_t replyLength,
                          std::uint8_t* reply) noexcept = 0;

    // In a forked child, whose copy of the device is the parent's connection: lets go of what
    // this process holds without a word to the device (no request, no release of a USB claim).
    // The transport is never used or destroyed afterwards.
    virtual void abandonInherited() noexcept {}
};

} // namespace pyxa
