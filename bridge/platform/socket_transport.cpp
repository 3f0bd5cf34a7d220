// SPDX-License-Identifier: MIT
#include "bridge/platform/socket_transport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>
#include <vector>

namespace pyxa {

long long monotonicMs() noexcept {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void pauseMs(int milliseconds) noexcept {
    timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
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
    case 3:            // busy or powered down
    case 4:            // another program holds the board
        return EBUSY;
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
        // The kernel's own table: its numbers are in range, and a line of another shape fails
        // the count.
        if (std::sscanf(line, "%*d: %15s %*s %*s %d %x:%x:%llu", kind, &pid, // NOLINT(cert-err34-c)
                        &major, &minor, &inode) == 5 &&
            std::strcmp(kind, "FLOCK") == 0 && inode == st.st_ino && major == ::major(st.st_dev) &&
            minor == ::minor(st.st_dev))
            holder = pid;
    }
    static_cast<void>(std::fclose(locks)); // read only: a failed close loses nothing
    return holder;
}

// Removes `name` from the directory while fd, which holds its lock, is still the file there: a
// lock file is never removed from under a holder, nor a newer file of the same name.
void removeIfStill(int directory, const char* name, int fd) noexcept {
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev)
        ::unlinkat(directory, name, 0);
}

// Opens (creating it) the lock file `name` in the device directory: -1 with `failure` set when
// it is not a regular file that can be opened.
int openLockFile(int directory, const char* name, OpenFailure& failure) noexcept {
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
    return fd;
}

// flock(LOCK_EX | LOCK_NB) on fd: 1 taken, 0 held by another open file (of this process or
// another), -1 failed.
int tryLock(int fd) noexcept {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        return errno == EWOULDBLOCK ? 0 : -1;
    }
    return 1;
}

// The board is in use: the failure that says so, naming the holder when the lock tells.
void inUse(int fd, OpenFailure& failure) noexcept {
    failure = OpenFailure{EBUSY, "is in use by another process"};
    failure.holder = lockHolder(fd);
}

// A waiter's place in the queue for one board: a file "<lock name>.wait-<time>-<pid>" beside the
// lock, flock'ed by its waiter for as long as it waits. Ticket names sort in the order they were
// taken, so the waiter whose ticket comes first among the live ones asks for the board. A ticket
// nobody holds belongs to a waiter that died and is removed by whoever finds it.
class WaitTicket {
public:
    WaitTicket(int directory, const std::string& lockName) noexcept : directory_(directory) {
        try {
            prefix_ = lockName + ".wait-";
            timespec t{};
            clock_gettime(CLOCK_MONOTONIC, &t);
            char stamp[48];
            std::snprintf(stamp, sizeof stamp, "%016llx-%d",
                          static_cast<unsigned long long>(t.tv_sec) * 1000000000ULL +
                              static_cast<unsigned long long>(t.tv_nsec),
                          static_cast<int>(::getpid()));
            name_ = prefix_ + stamp;
        } catch (...) {
            return;
        }
        // Made unnamed and locked, then linked in: a ticket is never seen unlocked while its
        // waiter lives, so nobody takes it for a dead one.
        fd_ = ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return;
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
        if (tryLock(fd_) != 1 ||
            ::linkat(AT_FDCWD, self, directory, name_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~WaitTicket() {
        if (fd_ >= 0) {
            ::unlinkat(directory_, name_.c_str(), 0);
            ::close(fd_);
        }
    }
    WaitTicket(const WaitTicket&) = delete;
    WaitTicket& operator=(const WaitTicket&) = delete;

    // True when no live ticket was taken before this one (or none could be taken: then the
    // waiter simply asks in turn with everyone).
    bool first() const noexcept {
        if (fd_ < 0)
            return true;
        try {
            std::vector<std::string> earlier;
            // A descriptor of its own: a duplicate would share, and leave at the end, the
            // read position of the directory's.
            const int listing = ::openat(directory_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (listing < 0)
                return true;
            DIR* d = ::fdopendir(listing);
            if (!d) {
                ::close(listing);
                return true;
            }
            while (const dirent* e = ::readdir(d)) {
                const std::string_view n(e->d_name);
                if (n.starts_with(prefix_) && n < name_)
                    earlier.emplace_back(n);
            }
            ::closedir(d);
            std::sort(earlier.begin(), earlier.end());
            for (const std::string& other : earlier)
                if (live(other))
                    return false;
            return true;
        } catch (...) {
            return true;
        }
    }

private:
    // Whether another waiter holds that ticket; a dead waiter's ticket is removed.
    bool live(const std::string& ticket) const noexcept {
        const int fd =
            ::openat(directory_, ticket.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        const int taken = tryLock(fd);
        if (taken == 1)
            removeIfStill(directory_, ticket.c_str(), fd);
        ::close(fd);
        return taken == 0;
    }

    int directory_;
    int fd_ = -1;
    std::string prefix_;
    std::string name_;
};

// Takes an flock on `name` in the device directory: -1 with `failure` set when it cannot be
// had. The kernel drops the lock with the descriptor, so a process that dies frees its board.
// Until `waitUntilMs` a lock in use is waited for, in the queue of the board's waiters.
int takeLock(int directory, const char* name, OpenFailure& failure,
             long long waitUntilMs = 0) noexcept {
    const int fd = openLockFile(directory, name, failure);
    if (fd < 0)
        return -1;
    int taken = 0;
    if (monotonicMs() < waitUntilMs) {
        // A waiter takes its ticket before it asks, so that one coming while others wait does
        // not pass them when the board falls free between their looks.
        const WaitTicket ticket(directory, name);
        for (;;) {
            if (ticket.first())
                taken = tryLock(fd);
            if (taken != 0 || monotonicMs() >= waitUntilMs)
                break;
            pauseMs(kWaitPollMs);
        }
    } else {
        taken = tryLock(fd);
    }
    // A holder that let go between the try and the look at /proc/locks leaves the board free:
    // asked again rather than refused without a name.
    for (int again = 0; taken == 0 && again < 3; ++again) {
        inUse(fd, failure);
        if (failure.holder > 0)
            break;
        taken = tryLock(fd);
    }
    if (taken == 1) {
        failure = OpenFailure{};
        return fd;
    }
    if (taken < 0)
        failure = OpenFailure{ENOLCK, "has a lock file that cannot be used"};
    ::close(fd);
    return -1;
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

// Identity locks are removed by their holders as they close, but a holder killed outright leaves
// its file, and each board start makes a new socket: one more file per kill. Removes those that
// nobody holds and that belong to no socket the directory shows (any name of a socket, links
// included, locks here), each only while holding its lock and while it is still the file at its
// name, so no lock anyone holds or takes goes. Wait tickets nobody holds (their waiters were
// killed; a live waiter holds its ticket from before it is named) go the same way.
void removeStaleIdentityLocks(int directory, const std::string& keep) noexcept {
    try {
        const int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing < 0)
            return;
        DIR* d = ::fdopendir(listing);
        if (!d) {
            ::close(listing);
            return;
        }
        std::vector<std::string> locks;
        std::vector<std::string> inUse;
        while (const dirent* e = ::readdir(d)) {
            const std::string_view n(e->d_name);
            if ((n.starts_with(".board-") && n.ends_with(".lock") && n != keep) ||
                n.find(".lock.wait-") != std::string_view::npos) {
                locks.emplace_back(n);
                continue;
            }
            struct stat st {};
            if (n != "." && n != ".." && ::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 &&
                S_ISSOCK(st.st_mode)) {
                char name[64];
                std::snprintf(name, sizeof name, ".board-%llx-%llx.lock",
                              static_cast<unsigned long long>(st.st_dev),
                              static_cast<unsigned long long>(st.st_ino));
                inUse.emplace_back(name);
            }
        }
        ::closedir(d);
        for (const std::string& lock : locks) {
            if (std::find(inUse.begin(), inUse.end(), lock) != inUse.end())
                continue;
            const int fd =
                ::openat(directory, lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat st {};
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && tryLock(fd) == 1)
                removeIfStill(directory, lock.c_str(), fd);
            ::close(fd);
        }
    } catch (...) {
        // Out of memory: the files stay for the next open.
    }
}

// Takes both locks: null with `failure` set when either cannot be had.
std::unique_ptr<SocketTransport::Locks> lockBoard(const std::string& path, int directory,
                                                  const std::string& lockName, OpenFailure& failure,
                                                  long long waitUntilMs) noexcept {
    std::unique_ptr<SocketTransport::Locks> locks(new (std::nothrow) SocketTransport::Locks);
    if (!locks) {
        failure.error = ENOMEM;
        return nullptr;
    }
    locks->byName = takeLock(directory, lockName.c_str(), failure, waitUntilMs);
    if (locks->byName < 0)
        return nullptr;
    try {
        // Once the name's lock is ours: the socket may have been made anew while we waited.
        locks->identityName = identityLockName(path);
    } catch (...) {
        failure.error = ENOMEM;
        return nullptr;
    }
    if (locks->identityName.empty()) {
        failure.error = ENOENT; // no socket there
        return nullptr;
    }
    for (;;) {
        const int fd = takeLock(directory, locks->identityName.c_str(), failure, waitUntilMs);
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
    removeStaleIdentityLocks(directory, locks->identityName);
    return locks;
}

// Connects without waiting for the peer to accept: -1 with `failure` set when it does not. A
// listen queue that is full (a board busy accepting others) is asked again until `deadlineMs`;
// one still full then belongs to a board that is stopped or swamped.
int connectSocket(const sockaddr_un& address, OpenFailure& failure, long long deadlineMs) noexcept {
    for (;;) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            failure.error = errno;
            return -1;
        }
        int r;
        do
            r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        while (r != 0 && errno == EINTR);
        if (r == 0)
            return fd;
        const int error = errno == EINPROGRESS ? EAGAIN : errno;
        ::close(fd);
        if (error != EAGAIN || monotonicMs() >= deadlineMs) {
            failure.error = error;
            return -1;
        }
        pauseMs(1);
    }
}

} // namespace

std::unique_ptr<Transport> SocketTransport::connect(const std::string& path, int directory,
                                                    const std::string& lockName,
                                                    OpenFailure& failure, long long deadlineMs,
                                                    long long waitUntilMs) noexcept {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        failure.error = path.empty() ? ENOENT : ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(address.sun_path, path.data(), path.size());

    // What connect() would refuse at once is refused before any lock file is made for it.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        failure.error = errno;
        return nullptr;
    }
    if (!S_ISSOCK(st.st_mode)) {
        failure.error = ECONNREFUSED; // what connecting to anything else gives
        return nullptr;
    }
    std::unique_ptr<Locks> locks = lockBoard(path, directory, lockName, failure, waitUntilMs);
    if (!locks)
        return nullptr;
    const int fd = connectSocket(address, failure, std::max(deadlineMs, waitUntilMs));
    if (fd < 0)
        return nullptr;
    if (!peerIsThisUser(fd)) {
        ::close(fd);
        failure = OpenFailure{EPERM, "is served by another user"};
        return nullptr;
    }
    // From here on blocking calls bounded by the kernel: a poll() before every receive would
    // cost as much again as the library's whole share of a round trip.
    const timeval bound{kIoTimeoutMs / 1000, suseconds_t{kIoTimeoutMs % 1000} * 1000};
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
