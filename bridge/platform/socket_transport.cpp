// SPDX-License-Identifier: MIT
#include "bridge/platform/socket_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// The quiet check: how often, and its longest wait.
constexpr unsigned kQuietEvery = 128;
constexpr long long kQuietMaxNs = 100'000'000;
constexpr long long kQuietSleepNs = 1'000'000; // shorter waits look instead of sleeping

long long monotonicNs() noexcept {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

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
    case 4:
        return EBUSY; // another program holds the board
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

// The process holding an flock on the file open at fd, from /proc/locks; 0 when unknown.
int lockHolder(int fd) noexcept {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return 0;
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (!locks)
        return 0;
    char line[256];
    int holder = 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF", the device as major:minor in hex.
    while (holder == 0 && std::fgets(line, sizeof line, locks)) {
        char kind[16];
        int pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line, "%*d: %15s %*s %*s %d %x:%x:%llu", kind, &pid, &major, &minor,
                        &inode) == 5 &&
            std::strcmp(kind, "FLOCK") == 0 && inode == st.st_ino && major == ::major(st.st_dev) &&
            minor == ::minor(st.st_dev))
            holder = pid;
    }
    std::fclose(locks);
    return holder;
}

// Takes an flock on `name` in the device directory: -1 with `failure` set when it cannot be
// had. The kernel drops the lock with the descriptor, so a process that dies frees its board.
int takeLock(int directory, const char* name, OpenFailure& failure) noexcept {
    int fd =
        ::openat(directory, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A lock that cannot be taken is not a board in use: say so, not "no board".
        failure = OpenFailure{ENOLCK, "has a lock file that cannot be used"};
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK) {
            failure = OpenFailure{EBUSY, "is in use by another process"};
            failure.holder = lockHolder(fd);
        } else {
            failure = OpenFailure{ENOLCK, "has a lock file that cannot be used"};
        }
        ::close(fd);
        return -1;
    }
    return fd;
}

// The name of the lock that follows the socket file itself rather than the name it was reached
// by: a symbolic or hard link to the socket leads to the same lock.
std::string identityLockName(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    char name[64];
    std::snprintf(name, sizeof name, ".board-%llx-%llx.lock",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return name;
}

} // namespace

// The board's locks beside its socket: "<name>.lock" and the one keyed to the socket's identity.
struct SocketTransport::Locks {
    int byName = -1;
    int byIdentity = -1;
    int directory = -1;
    std::string identityName;

    // In a forked child: closes this process's copies, and removes nothing (the lock files
    // are the parent's).
    void abandon() noexcept {
        for (int* fd : {&byIdentity, &byName, &directory}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    ~Locks() {
        if (byIdentity >= 0) {
            // Each board start makes a new socket, so the lock goes with its holder. Removed while
            // still held: whoever opened it meanwhile finds it gone from its name once it has it,
            // and takes the one now there.
            ::unlinkat(directory, identityName.c_str(), 0);
            ::close(byIdentity);
        }
        if (byName >= 0)
            ::close(byName);
        if (directory >= 0)
            ::close(directory);
    }
};

namespace {

// Takes both locks: null with `failure` set when either cannot be had.
std::unique_ptr<SocketTransport::Locks> lockBoard(const std::string& path, int directory,
                                                  const std::string& lockName,
                                                  OpenFailure& failure) noexcept {
    std::unique_ptr<SocketTransport::Locks> locks(new (std::nothrow) SocketTransport::Locks);
    if (!locks) {
        failure.error = ENOMEM;
        return nullptr;
    }
    try {
        locks->identityName = identityLockName(path);
    } catch (...) {
        failure.error = ENOMEM;
        return nullptr;
    }
    locks->byName = takeLock(directory, lockName.c_str(), failure);
    if (locks->byName < 0)
        return nullptr;
    if (locks->identityName.empty()) {
        failure.error = ENOENT; // the socket went away since the connect
        return nullptr;
    }
    for (;;) {
        const int fd = takeLock(directory, locks->identityName.c_str(), failure);
        if (fd < 0)
            return nullptr;
        // Taken on a file a closing holder removed meanwhile: take the one now at the name.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 &&
            ::fstatat(directory, locks->identityName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
            locks->byIdentity = fd;
            break;
        }
        ::close(fd);
    }
    locks->directory = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
    if (locks->directory < 0) {
        failure.error = errno;
        return nullptr;
    }
    return locks;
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
    std::unique_ptr<Locks> locks = lockBoard(path, directory, lockName, failure);
    if (!locks) {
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
        return nullptr;
    }
    std::unique_ptr<Transport> transport(new (std::nothrow) SocketTransport(fd, std::move(locks)));
    if (!transport) {
        ::close(fd);
        failure.error = ENOMEM;
    }
    return transport;
}

SocketTransport::SocketTransport(int fd, std::unique_ptr<Locks> locks) noexcept
    : fd_(fd), locks_(std::move(locks)) {}

SocketTransport::~SocketTransport() {
    if (fd_ >= 0)
        ::close(fd_);
}

void SocketTransport::abandonInherited() noexcept {
    // Closing a copy neither ends the parent's connection nor drops its lock: both go with the
    // last descriptor.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (locks_)
        locks_->abandon();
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

    // A copy of an answer that came while the next request was in flight is taken for that
    // request's answer, and from then on every answer arrives one request late; with requests
    // back to back none is ever found waiting below. Now and then the true answer still on its
    // way is given the time to arrive.
    if (++sinceQuiet_ >= kQuietEvery)
        awaitQuiet();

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

    const long long sentNs = monotonicNs();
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
                // Bytes right behind a whole answer mean that what was read may be a duplicate
                // of an earlier one and the true answer is what follows.
                if (::recv(fd_, &stray, 1, MSG_DONTWAIT | MSG_PEEK) > 0)
                    return drop(-EPROTO);
                lastAnswerNs_ = monotonicNs();
                answerNs_[0] = answerNs_[1];
                answerNs_[1] = lastAnswerNs_ - sentNs;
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

// Waits, with nothing asked, until three times the longer of the last two answers' times has
// passed since the last answer: a board that answers in turn has nothing more to send by then,
// and what does come is found by the look before the send.
void SocketTransport::awaitQuiet() noexcept {
    sinceQuiet_ = 0;
    const long long window = 3 * (answerNs_[0] > answerNs_[1] ? answerNs_[0] : answerNs_[1]);
    const long long until = lastAnswerNs_ + (window < kQuietMaxNs ? window : kQuietMaxNs);
    const long long left = until - monotonicNs();
    if (left <= 0)
        return;
    if (left >= kQuietSleepNs) {
        const timespec timeout{static_cast<time_t>(left / 1'000'000'000), left % 1'000'000'000};
        pollfd p{fd_, POLLIN, 0};
        ::ppoll(&p, 1, &timeout, nullptr); // an interruption only shortens the wait
        return;
    }
    // A sleep this short costs many times what it waits (the timer's slack, waking an idle
    // core), so the socket is looked at until the time is up or something is there.
    std::uint8_t stray;
    while (monotonicNs() < until && ::recv(fd_, &stray, 1, MSG_DONTWAIT | MSG_PEEK) < 0 &&
           (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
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
