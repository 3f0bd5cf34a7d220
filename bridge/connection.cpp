// SPDX-License-Identifier: MIT
#include "bridge/connection.h"

#include "bridge/trace.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace pyxa {

namespace {
thread_local int t_lastError = 0;

// Every connection of the process, for the fork rule. Its lock is never taken while a
// connection's lock is held, except by the fork, which takes it first.
std::mutex& registryLock() noexcept {
    // Never freed, so it outlives every connection at exit; out of memory this early ends the
    // process either way.
    static std::mutex* lock = new std::mutex; // NOLINT(bugprone-unhandled-exception-at-new)
    return *lock;
}

std::vector<Connection*>& registry() noexcept {
    static auto* connections =
        new std::vector<Connection*>; // NOLINT(bugprone-unhandled-exception-at-new)
    return *connections;
}

// A forked child gets the parent's descriptors, not its boards: requests from both would mix on
// one connection and each would take the other's answers. The fork waits for the calls in
// flight; the child then lets go of its copy of each device untouched (the parent's USB claims
// and locks stay the parent's) and starts with none open.
void beforeFork() noexcept {
    registryLock().lock();
    for (Connection* c : registry())
        c->lock.lock();
}

void afterForkInParent() noexcept {
    for (Connection* c : registry())
        c->lock.unlock();
    registryLock().unlock();
}

void afterForkInChild() noexcept {
    for (Connection* c : registry()) {
        if (c->device) {
            c->device->abandonInherited();
            // Never destroyed here: a USB transport's destructor releases the parent's claim.
            static_cast<void>(c->device.release());
        }
        c->lock.unlock();
    }
    registryLock().unlock();
}

const bool g_forkHandled = ::pthread_atfork(beforeFork, afterForkInParent, afterForkInChild) == 0;

} // namespace

Connection::Connection() noexcept {
    static_cast<void>(g_forkHandled);
    const std::lock_guard guard(registryLock());
    try {
        registry().push_back(this);
    } catch (...) {
        // Without an entry the fork rule cannot cover it; the child would at worst share the
        // parent's socket, as no board of this library ever does otherwise. Memory for one
        // pointer is not worth failing the open for.
    }
}

Connection::~Connection() {
    {
        const std::lock_guard guard(lock);
        device.reset();
    }
    const std::lock_guard guard(registryLock());
    std::erase(registry(), this);
}

Connection& connection() noexcept {
    // Destroyed at exit, which closes the device and removes its identity lock.
    static Connection state;
    return state;
}

void setLastError(int error) noexcept {
    t_lastError = error;
}

int lastError() noexcept {
    return t_lastError;
}

int Connection::fail(int error) noexcept {
    setLastError(error);
    lastError.store(error, std::memory_order_relaxed);
    return 1;
}

bool Connection::transact(RequestKind kind, std::uint16_t value, std::uint16_t index,
                          std::uint8_t* reply) noexcept {
    if (!device) {
        fail(ENOTCONN);
        return false;
    }
    const BridgeRequest request{kind.code, 0, value, index};
    // Zeroed, so a transport that fills less than it reports can never hand back stale memory.
    std::uint8_t buffer[kMaxReply] = {};
    const bool traced = trace::requestsTraced();
    const long long start = traced ? trace::nowUs() : 0;
    const long got = device->transfer(request, kind.replyLength, buffer);
    const int error = got == kind.replyLength ? 0 : got < 0 ? static_cast<int>(-got) : EPROTO;
    if (traced) {
        const std::lock_guard guard(trace::requestTraceLock);
        trace::request(start, request, kind.replyLength, error, buffer);
    }
    if (error != 0) {
        fail(error);
        return false;
    }
    if (reply && kind.replyLength > 0)
        std::memcpy(reply, buffer, kind.replyLength);
    return true;
}

} // namespace pyxa
