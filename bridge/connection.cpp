// SPDX-License-Identifier: MIT
#include "bridge/connection.h"

#include "bridge/trace.h"

#include <pthread.h>

#include <cerrno>
#include <cstring>

namespace pyxa {

namespace {
thread_local int t_lastError = 0;

// A forked child gets the parent's descriptors, not its board: requests from both would mix on
// one connection and each would take the other's answers. The fork waits for the call in
// flight; the child then lets go of its copy of the device untouched (the parent's USB claim
// and lock stay the parent's) and starts with none open.
void beforeFork() noexcept {
    connection().lock.lock();
}

void afterForkInParent() noexcept {
    connection().lock.unlock();
}

void afterForkInChild() noexcept {
    Connection& c = connection();
    if (c.device) {
        c.device->abandonInherited();
        // Never destroyed here: a USB transport's destructor releases the parent's claim.
        static_cast<void>(c.device.release());
    }
    c.lock.unlock();
}
} // namespace

Connection& connection() noexcept {
    static Connection state;
    static const bool forkHandled =
        ::pthread_atfork(beforeFork, afterForkInParent, afterForkInChild) == 0;
    static_cast<void>(forkHandled);
    return state;
}

void setLastError(int error) noexcept {
    t_lastError = error;
}

int lastError() noexcept {
    return t_lastError;
}

bool transact(RequestKind kind, std::uint16_t value, std::uint16_t index,
              std::uint8_t* reply) noexcept {
    Connection& c = connection();
    if (!c.device) {
        setLastError(ENOTCONN);
        return false;
    }
    const BridgeRequest request{kind.code, 0, value, index};
    // Zeroed, so a transport that fills less than it reports can never hand back stale memory.
    std::uint8_t buffer[kMaxReply] = {};
    const bool traced = trace::requestsTraced();
    const long long start = traced ? trace::nowUs() : 0;
    const long got = c.device->transfer(request, kind.replyLength, buffer);
    const int error = got == kind.replyLength ? 0 : got < 0 ? static_cast<int>(-got) : EPROTO;
    if (traced)
        trace::request(start, request, kind.replyLength, error, buffer);
    if (error != 0) {
        setLastError(error);
        return false;
    }
    if (reply && kind.replyLength > 0)
        std::memcpy(reply, buffer, kind.replyLength);
    return true;
}

} // namespace pyxa
