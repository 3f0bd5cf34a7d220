// SPDX-License-Identifier: MIT
#include "bridge/platform/socket_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

namespace pyxa {

namespace {

constexpr std::uint8_t kStatusOk = 0;

long long nowMs() noexcept {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits until fd is ready for `events` or the deadline passes: 1 ready, 0 timed out, -errno.
int waitUntil(int fd, short events, long long deadline) noexcept {
    for (;;) {
        long long left = deadline - nowMs();
        if (left < 0)
            left = 0;
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r > 0)
            return 1;
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return -errno;
    }
}

long errnoFromStatus(std::uint8_t status) noexcept {
    switch (status) {
    case 1:
        return EIO; // no acknowledge on the bus
    case 2:
        return EINVAL; // the board did not understand the request
    case 3:
        return EBUSY; // busy or powered down
    default:
        return EPROTO;
    }
}

} // namespace

std::unique_ptr<Transport> SocketTransport::connect(const std::string& path, int& error) noexcept {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = path.empty() ? ENOENT : ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(address.sun_path, path.data(), path.size());

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    const long long deadline = nowMs() + kIoTimeoutMs;
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        int e = errno;
        if (e == EINTR)
            continue;
        if (e == EINPROGRESS) {
            int ready = waitUntil(fd, POLLOUT, deadline);
            socklen_t len = sizeof e;
            if (ready == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) == 0 && e == 0)
                break;
            e = ready == 0 ? ETIMEDOUT : (ready < 0 ? -ready : e);
        } else if (e == EAGAIN && nowMs() < deadline) {
            // A full listen backlog: a Unix socket is not connected in the background, so ask
            // again shortly, still within the bound.
            ::poll(nullptr, 0, 10);
            continue;
        }
        ::close(fd);
        error = e == EAGAIN ? ETIMEDOUT : e;
        return nullptr;
    }
    // From here on blocking calls bounded by the kernel: a poll() before every receive would
    // cost as much again as the library's whole share of a round trip.
    const timeval bound{kIoTimeoutMs / 1000, (kIoTimeoutMs % 1000) * 1000};
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) != 0) {
        error = errno;
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<Transport> transport(new (std::nothrow) SocketTransport(fd));
    if (!transport) {
        ::close(fd);
        error = ENOMEM;
    }
    return transport;
}

SocketTransport::SocketTransport(int fd) noexcept : fd_(fd) {}

SocketTransport::~SocketTransport() {
    if (fd_ >= 0)
        ::close(fd_);
}

long SocketTransport::drop(long error) noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    return error;
}

long SocketTransport::transfer(const BridgeRequest& request, std::uint16_t replyLength,
                               std::uint8_t* reply) noexcept {
    if (fd_ < 0)
        return -ENOTCONN;
    if (replyLength > kMaxReply)
        return -EINVAL;

    std::uint8_t frame[kSocketRequestSize];
    encode(request, frame);
    frame[kBridgeRequestSize] = static_cast<std::uint8_t>(replyLength & 0xFF);
    frame[kBridgeRequestSize + 1] = static_cast<std::uint8_t>(replyLength >> 8);

    long r = sendAll(frame, sizeof frame);
    if (r < 0)
        return drop(r);

    // One byte of room past the frame's end shows a peer that answers with too much.
    std::uint8_t in[1 + kMaxReply + 1];
    const std::size_t expected = 1 + std::size_t{replyLength};
    const long long deadline = nowMs() + kIoTimeoutMs;
    std::size_t got = 0;
    int flags = 0; // the first receive blocks, bounded by the socket's receive timeout
    for (;;) {
        ssize_t n = ::recv(fd_, in + got, expected + 1 - got, flags);
        if (n == 0)
            return drop(-ECONNRESET);
        if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return drop(-errno);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            if (in[0] != kStatusOk) {
                // A failed request is the status byte alone.
                return got == 1 ? -errnoFromStatus(in[0]) : drop(-EPROTO);
            }
            if (got > expected)
                return drop(static_cast<long>(got - 1));
            if (got == expected) {
                if (replyLength > 0)
                    std::memcpy(reply, in + 1, replyLength);
                return replyLength;
            }
        }
        // A reply in pieces, an interruption or the timeout: wait for the rest under poll()
        // with what is left of the same bound.
        int ready = waitUntil(fd_, POLLIN, deadline);
        if (ready <= 0)
            return drop(ready == 0 ? -ETIMEDOUT : ready);
        flags = MSG_DONTWAIT;
    }
}

long SocketTransport::sendAll(const std::uint8_t* data, std::size_t size) noexcept {
    const long long deadline = nowMs() + kIoTimeoutMs;
    std::size_t sent = 0;
    int flags = MSG_NOSIGNAL; // blocks at most the socket's send timeout
    for (;;) {
        ssize_t n = ::send(fd_, data + sent, size - sent, flags);
        if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return -errno;
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        if (sent == size)
            return 0;
        int ready = waitUntil(fd_, POLLOUT, deadline);
        if (ready <= 0)
            return ready == 0 ? -ETIMEDOUT : ready;
        flags = MSG_NOSIGNAL | MSG_DONTWAIT;
    }
}

} // namespace pyxa
