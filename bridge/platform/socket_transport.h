// SPDX-License-Identifier: MIT
// A simulated board (or any board speaking the same frame) behind a Unix stream socket.
//
// Request frame, 8 bytes: the 6-byte BridgeRequest, then the reply length, 16-bit little-endian.
// Reply: one status byte; 0 is followed by exactly reply-length bytes, anything else by nothing.
#pragma once

#include "bridge/platform/transport.h"

#include <memory>
#include <string>

namespace pyxa {

inline constexpr std::size_t kSocketRequestSize = kBridgeRequestSize + 2;

class SocketTransport final : public Transport {
public:
    // Takes the board's locks in the device directory `directory`: `lockName`, and one named
    // after the socket file's device and inode, so that no other name for the same socket gets
    // past it; then connects to the socket at `path` and checks that its peer runs as this user.
    // The locks come first, so that the board never sees a program that does not hold them and
    // a holder is never refused by the board's own "in use". A board in use is waited for until
    // `waitUntilMs` (monotonicMs(); 0: not at all) in the order the waiters asked; a listen queue
    // that is full is tried again until `deadlineMs`. Null with `failure` set when any of it fails
    // (a path too long for a socket address gives ENAMETOOLONG, a board locked by another process
    // EBUSY, a lock file that cannot be used ENOLCK, another user's peer EPERM, a listen queue
    // still full EAGAIN).
    static std::unique_ptr<Transport> connect(const std::string& path, int directory,
                                              const std::string& lockName, OpenFailure& failure,
                                              long long deadlineMs,
                                              long long waitUntilMs = 0) noexcept;
    ~SocketTransport() override;
    SocketTransport(const SocketTransport&) = delete;
    SocketTransport& operator=(const SocketTransport&) = delete;

    // A reply that does not end where the frame says, bytes waiting before a request is sent,
    // a timeout or a closed peer leaves the stream out of step, so the connection is dropped and
    // every later request fails until the device is opened again: a late answer must never pass for
    // the reply to a newer request.
    long transfer(const BridgeRequest& request, std::uint16_t replyLength,
                  std::uint8_t* reply) noexcept override;
    // Closes this process's copies of the socket and the lock: the parent keeps both.
    void abandonInherited() noexcept override;

    struct Locks;

private:
    SocketTransport(int fd, std::unique_ptr<Locks> locks) noexcept;
    long sendAll(const std::uint8_t* data, std::size_t size) noexcept;
    long drop(long error) noexcept;

    int fd_;
    std::unique_ptr<Locks> locks_; // held until the transport goes, even after a dropped connection
};

} // namespace pyxa
