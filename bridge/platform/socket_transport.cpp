// SPDX-License-Identifier: MIT
#include "bridge/platform/socket_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

namespace pyxa {

long long monotonicMs() noexcept {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

namespace {

constexpr std::uint8_t kStatusOk = 0;

// Waits until fd is ready for `events` or the deadline passes: 1 ready, 0 timed out, -errno.
int waitUntil(int fd, short events, long long deadline) noexcept {
    for (;;) {
        long long left = deadline - monotonicMs();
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

namespace {

// A connected socket whose peer runs as another user is not our board, whatever the path said
// when the directory was checked (a symlink may have been flipped since).
bool peerIsThisUser(int fd) noexcept {
    ucred peer{};
    socklen_t len = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && len == sizeof peer &&
           peer.uid == geteuid();
}

// Takes the board's lock beside its socket: -1 with `failure` set when it cannot be had. The
// kernel drops the lock with the descriptor, so a process that dies frees its board.
int lockBoard(int directory, const std::string& lockName, OpenFailure& failure) noexcept {
    int fd = ::openat(directory, lockName.c_str(),
                      O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        failure.error = errno;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        failure.error = EINVAL;
        return -1;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        failure.error = errno == EWOULDBLOCK ? EBUSY : errno;
        if (failure.error == EBUSY)
            failure.why = "is in use by another process";
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::unique_ptr<Transport> SocketTransport::connect(const std::string& path, int directory,
                                                    const std::string& lockName,
                                                    OpenFailure& failure) noexcept {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        failure.error = path.empty() ? ENOENT : ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(address.sun_path, path.data(), path.size());

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failure.error = errno;
        return nullptr;
    }
    // A local socket connects at once or not at all: one with a full backlog belongs to a board
    // that is stopped or swamped, not one to wait for.
    int r;
    do
        r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        failure.error = errno == EINPROGRESS ? EAGAIN : errno;
        ::close(fd);
        return nullptr;
    }
    if (!peerIsThisUser(fd)) {
        ::close(fd);
        failure = OpenFailure{EPERM, "is served by another user"};
        return nullptr;
    }
    const int lock = lockBoard(directory, lockName, failure);
    if (lock < 0) {
        ::close(fd);
        return nullptr;
    }
    // From here on blocking calls bounded by the kernel: a poll() before every receive would
    // cost as much again as the library's whole share of a round trip.
    const timeval bound{kIoTimeoutMs / 1000, (kIoTimeoutMs % 1000) * 1000};
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) != 0) {
        failure.error = errno;
        ::close(fd);
        ::close(lock);
        return nullptr;
    }
    std::unique_ptr<Transport> transport(new (std::nothrow) SocketTransport(fd, lock));
    if (!transport) {
        ::close(fd);
        ::close(lock);
        failure.error = ENOMEM;
    }
    return transport;
}

SocketTransport::SocketTransport(int fd, int lock) noexcept : fd_(fd), lock_(lock) {}

SocketTransport::~SocketTransport() {
    if (fd_ >= 0)
        ::close(fd_);
    if (lock_ >= 0)
        ::close(lock_);
}

void SocketTransport::abandonInherited() noexcept {
    // Closing a copy neither ends the parent's connection nor drops its lock: both go with the
    // last descriptor.
    if (fd_ >= 0)
        ::close(fd_);
    if (lock_ >= 0)
        ::close(lock_);
    fd_ = -1;
    lock_ = -1;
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

    // Anything already waiting was not sent for this request: the stream is out of step, and
    // no byte that was on the wire before the request may pass for its answer.
    std::uint8_t stray;
    ssize_t pending = ::recv(fd_, &stray, 1, MSG_DONTWAIT | MSG_PEEK);
    if (pending > 0)
        return drop(-EPROTO);
    if (pending == 0)
        return drop(-ECONNRESET);
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return drop(-errno);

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
    const long long deadline = monotonicMs() + kIoTimeoutMs;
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
    const long long deadline = monotonicMs() + kIoTimeoutMs;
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
