// SPDX-License-Identifier: MIT
// The library's diagnostic lines: the fixed texts of the open (standard output, or the caller's
// handler), and the request trace that PYXALINK_TRACE turns on.
#pragma once

#include "bridge/bridge_request.h"

#include <pyxalink/pyxalink.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace pyxa::trace {

// Pyxa_SetLogHandler's choice.
void setLogHandler(Pyxa_LogHandler handler, void* context) noexcept;

void attempting(const char* path) noexcept;
void failedToOpen(const char* path) noexcept;
void noDeviceOpened(const char* path, int error) noexcept;
void deviceName(const char* path) noexcept;

// Why a device that was there was not taken: "<path> <why>".
void refused(const char* path, const char* why) noexcept;
// The process holding a device in use, when the lock told: "<path> is held by process <pid>".
void heldBy(const char* path, int pid) noexcept;
// The device list held no more than `kept` entries of what was there.
void listCut(std::size_t kept) noexcept;
// The open's time bound ran out with `untried` entries left.
void openBoundReached(int boundMs, std::size_t untried) noexcept;

// The request trace's descriptor, -1 while off. Changed, and written to, under
// requestTraceLock: every connection of the process traces to it.
inline std::atomic<int> requestTraceFd = -1;
inline std::mutex requestTraceLock;

inline bool requestsTraced() noexcept {
    return requestTraceFd >= 0;
}

// Follows PYXALINK_TRACE as it is now: a file to append to, "-" for standard error, unset or
// empty for off. Called at every open. A file is never reached through a symbolic link and must
// be the user's own (or a device); a refused one is said on standard error and not traced to.
void configureRequestTrace() noexcept;

long long nowUs() noexcept;

// One line for a request that started at `startUs`: its `status` (0, else the errno value it
// failed with) and, when it succeeded, the reply in `reply`. Never waits for the reader: a line
// that cannot go out at once is dropped, and the next line that does says how many were.
void request(long long startUs, const BridgeRequest& r, std::uint16_t replyLength, int status,
             const std::uint8_t* reply) noexcept;

} // namespace pyxa::trace
