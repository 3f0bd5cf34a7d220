// SPDX-License-Identifier: MIT
#include "boardsim/server.h"

#include "boardsim/board.h"
#include "boardsim/frame.h"
#include "boardsim/protocol.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace boardsim {

namespace {

using Clock = std::chrono::steady_clock;

// Beyond this many connections the quietest one makes room for a new one (see acceptAll), so
// that clients that went quiet can never lock the board out.
constexpr std::size_t kMaxConnections = 256;
constexpr std::size_t kReadChunk = 256;
// A client sends a whole frame at once; one stalled inside a frame for this long is dropped.
constexpr auto kHalfFrameLimit = std::chrono::seconds(1);

bool makeDirectories(const std::string& path) {
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') {
            continue;
        }
        std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket file that nobody accepts on is left over from a run that was killed. The probe never
// waits: a board whose process is stopped with its backlog full would hold a blocking connect
// for ever, and it is alive (EAGAIN), not stale.
bool isStale(const sockaddr_un& address) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    bool stale = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                 errno == ECONNREFUSED;
    ::close(fd);
    return stale;
}

struct Connection {
    int fd = -1;
    FrameReader in;
    std::vector<std::uint8_t> out;
    std::optional<Clock::time_point> due;       // the answer in `out` is held back until then
    std::optional<Clock::time_point> partSince; // since when a frame has been only part here
    std::uint64_t lastActive = 0; // the server's activity count at this client's last bytes
    bool answered = false;        // has had at least one answer
    pid_t pid = 0;                // the client's process (0: unknown)
};

pid_t peerProcess(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 ? peer.pid : 0;
}

timespec timeUntil(Clock::time_point when) {
    auto left = std::max(when - Clock::now(), Clock::duration::zero());
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    return {static_cast<time_t>(seconds.count()),
            static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
}

enum class Command { Plug, Unplug, Stop };

} // namespace

struct Server::Impl {
    Impl(Board& b, std::string dir, std::string n)
        : board(b), directory(std::move(dir)), name(std::move(n)) {}

    std::string path() const { return directory + "/" + name + ".sock"; }

    bool openListener() {
        sockaddr_un address;
        if (!fillAddress(path(), address)) {
            return false;
        }
        struct stat st {};
        if (::lstat(address.sun_path, &st) == 0) {
            // Never remove anything but a dead socket: a live one belongs to another board.
            if (!S_ISSOCK(st.st_mode) || !isStale(address)) {
                return false;
            }
            ::unlink(address.sun_path);
        }
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return false;
        }
        if (::chmod(address.sun_path, 0600) != 0 || ::listen(fd, 16) != 0 ||
            ::stat(address.sun_path, &st) != 0) {
            ::close(fd);
            ::unlink(address.sun_path);
            return false;
        }
        listenFd = fd;
        socketInode = st.st_ino;
        socketDevice = st.st_dev;
        return true;
    }

    void closeListener() {
        if (listenFd < 0) {
            return;
        }
        ::close(listenFd);
        listenFd = -1;
        // Remove the file only if it is still ours and not one a later board put there.
        struct stat st {};
        std::string p = path();
        if (::lstat(p.c_str(), &st) == 0 && st.st_ino == socketInode && st.st_dev == socketDevice) {
            ::unlink(p.c_str());
        }
    }

    void closeConnections() {
        for (auto& c : connections) {
            ::close(c.fd);
        }
        connections.clear();
        processes.clear();
        owner = 0;
    }

    void closeConnection(const Connection& c) {
        ::close(c.fd);
        if (auto it = processes.find(c.pid); it != processes.end() && --it->second == 0) {
            processes.erase(it);
        }
    }

    // Whether the owner has a connection it has not hung up. A program that closes the board and
    // the next that opens it may reach this loop in the same turn, the newcomer's request before
    // the owner's hang-up; the newcomer took the board's locks after the owner let go, so it
    // must be served, not told "in use".
    bool ownerStillThere() const {
        for (const Connection& o : connections) {
            if (o.pid != owner) {
                continue;
            }
            pollfd p{o.fd, POLLRDHUP, 0};
            if (::poll(&p, 1, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    // One program at a time, however it reached the socket (a link, another name, a lock file
    // removed): the first process served keeps the board while it has a connection open, and
    // the requests of every other process are refused with "in use" meanwhile.
    bool mayServe(const Connection& c) {
        if (owner != 0 && owner != c.pid && processes.contains(owner) && ownerStillThere()) {
            return false;
        }
        owner = c.pid;
        return true;
    }

    // Sends what is pending; false when the client has gone.
    bool flush(Connection& c) {
        while (!c.out.empty()) {
            ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno == EAGAIN || errno == EWOULDBLOCK;
            }
            c.out.erase(c.out.begin(), c.out.begin() + n);
        }
        return true;
    }

    // Answers every whole frame received, one at a time; false ends the connection.
    bool serveFrames(Connection& c) {
        while (c.out.empty()) {
            Request r;
            switch (c.in.next(r)) {
            case FrameReader::Next::NeedMore:
                return true;
            case FrameReader::Next::Malformed:
                return false;
            case FrameReader::Next::Request:
                break;
            }
            if (!mayServe(c)) {
                c.out.push_back(kStatusInUse);
                if (!flush(c)) {
                    return false;
                }
                continue;
            }
            auto delay = appendAnswer(board, r, c.out);
            c.answered = true;
            if (delay > std::chrono::nanoseconds::zero()) {
                // One bridge and one bus: answers leave in turn, each its own time after the
                // one before it, whoever asked.
                busFree = std::max(busFree, Clock::now()) + delay;
                c.due = busFree;
                return true;
            }
            if (!flush(c)) {
                return false;
            }
        }
        return true;
    }

    // False when the connection ends.
    bool receive(Connection& c) {
        std::uint8_t chunk[kReadChunk];
        ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
        if (n == 0) {
            return false; // closed, perhaps mid-frame
        }
        c.in.feed(chunk, static_cast<std::size_t>(n));
        c.lastActive = ++activity;
        if (c.in.pending() % kFrameSize == 0) {
            c.partSince.reset();
        } else if (!c.partSince) {
            c.partSince = Clock::now();
        }
        return serveFrames(c);
    }

    void acceptAll() {
        for (;;) {
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            if (connections.size() >= kMaxConnections) {
                // Those that never had an answer or are stalled inside a frame go first, the
                // longest quiet first; a client in use goes last.
                auto rank = [](const Connection& c) {
                    return std::pair(c.answered && !c.partSince, c.lastActive);
                };
                auto quietest = std::min_element(
                    connections.begin(), connections.end(),
                    [&](const Connection& a, const Connection& b) { return rank(a) < rank(b); });
                closeConnection(*quietest);
                connections.erase(quietest);
            }
            Connection c;
            c.fd = fd;
            c.pid = peerProcess(fd);
            ++processes[c.pid];
            c.lastActive = ++activity;
            connections.push_back(std::move(c));
        }
    }

    // Runs a command on the server thread; returns once it is done. From the server thread itself
    // (a request observer unplugging the board) it is only queued: applying it there would close
    // the connection whose request is being answered, under the loop that is serving it.
    void post(Command command) {
        const bool onServerThread = std::this_thread::get_id() == thread.get_id();
        std::unique_lock<std::mutex> lock(mutex);
        std::uint64_t ticket = ++posted;
        commands.push_back(command);
        char wake = 1;
        while (::write(wakeWrite, &wake, 1) < 0 && errno == EINTR) {
        }
        if (!onServerThread) {
            done.wait(lock, [&] { return completed >= ticket || exited; });
        }
    }

    bool apply(Command command) {
        switch (command) {
        case Command::Unplug:
            closeConnections();
            closeListener();
            return true;
        case Command::Plug:
            if (listenFd < 0) {
                openListener();
            }
            return true;
        case Command::Stop:
            closeConnections();
            closeListener();
            return false;
        }
        return true;
    }

    bool runCommands() {
        char drain[64];
        while (::read(wakeRead, drain, sizeof drain) > 0) {
        }
        std::deque<Command> pending;
        {
            std::lock_guard<std::mutex> lock(mutex);
            pending.swap(commands);
        }
        bool keepGoing = true;
        for (Command c : pending) {
            keepGoing = apply(c) && keepGoing;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            completed += pending.size();
        }
        done.notify_all();
        return keepGoing;
    }

    void run() {
        // Held answers are due to the microsecond; the default 50 us of timer slack would add
        // to every one of them.
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        std::vector<pollfd> fds;
        for (;;) {
            fds.clear();
            fds.push_back({wakeRead, POLLIN, 0});
            if (listenFd >= 0) {
                fds.push_back({listenFd, POLLIN, 0});
            }
            std::size_t first = fds.size();
            std::optional<Clock::time_point> next; // the earliest answer or half-frame deadline
            auto soonest = [&next](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
            for (auto& c : connections) {
                // A held answer waits for its time, not for the socket; nothing more is read
                // meanwhile (one request at a time), but a hang-up is still seen.
                short events = c.out.empty() ? POLLIN : c.due ? 0 : POLLOUT;
                fds.push_back({c.fd, events, 0});
                if (c.due) {
                    soonest(*c.due);
                }
                if (c.partSince) {
                    soonest(*c.partSince + kHalfFrameLimit);
                }
            }
            timespec timeout{};
            if (next) {
                timeout = timeUntil(*next);
            }
            if (::ppoll(fds.data(), fds.size(), next ? &timeout : nullptr, nullptr) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                // Nothing can be served any more; let waiting commands return.
                closeConnections();
                closeListener();
                std::lock_guard<std::mutex> lock(mutex);
                exited = true;
                done.notify_all();
                return;
            }
            // Commands first: after an unplug nothing more is served.
            if (fds[0].revents != 0) {
                if (!runCommands()) {
                    return;
                }
                continue;
            }
            const Clock::time_point now = next ? Clock::now() : Clock::time_point{};
            std::vector<Connection> kept;
            kept.reserve(connections.size());
            for (std::size_t i = 0; i < connections.size(); ++i) {
                Connection& c = connections[i];
                short ev = fds[first + i].revents;
                bool alive = true;
                if (c.due && now >= *c.due) {
                    c.due.reset();
                    alive = flush(c) && serveFrames(c);
                } else if (ev & POLLOUT) {
                    alive = flush(c) && serveFrames(c);
                } else if (ev & POLLIN) {
                    alive = receive(c);
                } else if (ev & (POLLHUP | POLLERR | POLLNVAL)) {
                    alive = c.out.empty() && receive(c);
                }
                if (alive && c.partSince && next && now >= *c.partSince + kHalfFrameLimit) {
                    alive = false;
                }
                if (alive) {
                    kept.push_back(std::move(c));
                } else {
                    closeConnection(c);
                }
            }
            connections.swap(kept);
            if (first > 1 && (fds[1].revents & POLLIN)) {
                acceptAll();
            }
        }
    }

    Board& board;
    std::string directory;
    std::string name;
    std::thread thread;
    bool running = false;
    int listenFd = -1;
    ino_t socketInode = 0;
    dev_t socketDevice = 0;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::vector<Connection> connections;
    std::map<pid_t, int> processes; // open connections of each client process
    pid_t owner = 0;                // the process the board serves, 0: none yet
    std::uint64_t activity = 0;     // counts the clients' deeds, to tell the quietest
    Clock::time_point busFree{};    // when the last held answer leaves

    std::mutex mutex; // guards the command queue
    std::condition_variable done;
    std::deque<Command> commands;
    std::uint64_t posted = 0;
    std::uint64_t completed = 0;
    bool exited = false;
};

Server::Server(Board& board, std::string directory, std::string name)
    : impl_(std::make_unique<Impl>(board, std::move(directory), std::move(name))) {}

Server::~Server() {
    stop();
}

bool Server::start() {
    Impl& s = *impl_;
    if (s.running) {
        return true;
    }
    if (s.name.empty() || s.name.find('/') != std::string::npos || !makeDirectories(s.directory)) {
        return false;
    }
    if (s.board.plugged() && !s.openListener()) {
        return false;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
        s.closeListener();
        return false;
    }
    s.wakeRead = pipeFds[0];
    s.wakeWrite = pipeFds[1];
    s.running = true;
    s.exited = false;
    s.thread = std::thread([&s] { s.run(); });
    s.board.setPlugListener(
        [&s](bool plugged) { s.post(plugged ? Command::Plug : Command::Unplug); });
    // The board may have changed between the first look and the listener taking over.
    s.post(s.board.plugged() ? Command::Plug : Command::Unplug);
    return true;
}

void Server::stop() {
    Impl& s = *impl_;
    if (!s.running) {
        return;
    }
    s.board.setPlugListener({});
    s.post(Command::Stop);
    s.thread.join();
    ::close(s.wakeRead);
    ::close(s.wakeWrite);
    s.wakeRead = s.wakeWrite = -1;
    s.running = false;
}

std::string Server::socketPath() const {
    return impl_->path();
}

} // namespace boardsim
