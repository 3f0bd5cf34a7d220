// SPDX-License-Identifier: MIT
#include "app/display_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A connected, non-blocking socket, or -1 when nothing took the connection in time.
int Connect(const sockaddr* address, socklen_t length, Clock::time_point deadline) {
    const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, address, length) == 0)
        return fd;
    if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        if (::poll(&p, 1, RemainingMs(deadline)) == 1 &&
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
            return fd;
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

// `full`: a socket was there whose backlog is full (a stopped server nobody accepts for), which
// a blocking connect, as Qt's, would wait on for ever.
int ConnectLocal(int number, Clock::time_point deadline, bool& full) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    for (const bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t at = abstract ? 1 : 0;
        std::memcpy(address.sun_path + at, path.data(), path.size());
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size());
        if (const int fd = Connect(reinterpret_cast<const sockaddr*>(&address), length, deadline);
            fd >= 0)
            return fd;
        full = full || errno == EAGAIN;
    }
    return -1;
}

int ConnectTcp(const std::string& host, int number, Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(6000 + number);
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0 && RemainingMs(deadline) > 0; a = a->ai_next)
        fd = Connect(a->ai_addr, a->ai_addrlen, deadline);
    ::freeaddrinfo(found);
    return fd;
}

std::uint16_t Big16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

// The MIT-MAGIC-COOKIE-1 the user's authority file holds for the display, as Xlib would send it
// (an ssh X11 forward checks it and complains on the user's terminal about a connection without).
std::optional<std::string> Cookie(int number) {
    std::string file;
    if (const char* named = std::getenv("XAUTHORITY"); named && *named)
        file = named;
    else if (const char* home = std::getenv("HOME"); home && *home)
        file = std::string(home) + "/.Xauthority";
    else
        return std::nullopt;
    // Non-blocking and only a regular file: a FIFO put there must not hold the start.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::string bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (1 << 20)) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        const ssize_t n = ::read(fd, bytes.data(), bytes.size());
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    ::close(fd);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string wanted = std::to_string(number);
    std::optional<std::string> fallback;
    // Records: family, then address, display number, name and data, each a 16-bit length first.
    for (std::size_t at = 0; at + 2 <= bytes.size();) {
        const std::uint16_t family = Big16(bytes, at);
        at += 2;
        std::string fields[4];
        for (std::string& field : fields) {
            if (at + 2 > bytes.size())
                return fallback;
            const std::size_t length = Big16(bytes, at);
            if (at + 2 + length > bytes.size())
                return fallback;
            field = bytes.substr(at + 2, length);
            at += 2 + length;
        }
        if (fields[1] != wanted || fields[2] != "MIT-MAGIC-COOKIE-1")
            continue;
        constexpr std::uint16_t kFamilyLocal = 256;
        constexpr std::uint16_t kFamilyWild = 65535;
        if (family == kFamilyWild || (family == kFamilyLocal && fields[0] == host))
            return fields[3];
        if (!fallback)
            fallback = fields[3];
    }
    return fallback;
}

// The connection setup: byte order, protocol 11.0, the authorization's name and data.
std::string SetupRequest(const std::optional<std::string>& cookie) {
    const std::string name = cookie ? "MIT-MAGIC-COOKIE-1" : "";
    const std::string data = cookie ? *cookie : "";
    const auto pad = [](std::string& s) { s.append((4 - s.size() % 4) % 4, '\0'); };
    std::string request = {'l', '\0', 11, 0, 0, 0};
    for (const std::size_t n : {name.size(), data.size()}) {
        request += static_cast<char>(n & 0xff);
        request += static_cast<char>(n >> 8);
    }
    request.append(2, '\0');
    std::string n = name, d = data;
    pad(n);
    pad(d);
    return request + n + d;
}

} // namespace

DisplayProbe ProbeXDisplay(const std::string& display, std::chrono::milliseconds bound) {
    std::string named = display;
    if (const std::size_t slash = named.find('/'); slash != std::string::npos && named[0] != '/')
        named.erase(0, slash + 1); // "tcp/host:0", "unix/:0"
    const std::size_t colon = named.rfind(':');
    if (named.empty() || named[0] == '/' || colon == std::string::npos)
        return DisplayProbe::NotProbed;
    const std::string host = named.substr(0, colon);
    const std::string rest = named.substr(colon + 1);
    int number = -1;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    if (error != std::errc() || number < 0 || number > 59535 ||
        (end != rest.data() + rest.size() && *end != '.') || host.find(':') != std::string::npos)
        return DisplayProbe::NotProbed; // IPv6 and DECnet forms are left to Qt
    const Clock::time_point deadline = Clock::now() + bound;
    bool full = false;
    const int fd = host.empty() || host == "unix" ? ConnectLocal(number, deadline, full)
                                                  : ConnectTcp(host, number, deadline);
    if (fd < 0)
        return full ? DisplayProbe::Silent : DisplayProbe::Unreachable;
    const std::string request = SetupRequest(Cookie(number));
    DisplayProbe verdict = DisplayProbe::Silent;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
        // Any answer, or the server closing, is an answer: only silence holds Qt.
        pollfd p{fd, POLLIN, 0};
        int ready = 0;
        do
            ready = ::poll(&p, 1, RemainingMs(deadline));
        while (ready < 0 && errno == EINTR);
        if (ready == 1)
            verdict = DisplayProbe::Answered;
    } else if (errno != EAGAIN) {
        verdict = DisplayProbe::Answered; // closed at once: Qt says what it finds
    }
    ::close(fd);
    return verdict;
}

namespace {

// Reads what is there now or within the deadline; false at the end of the stream or time.
bool ReadSome(int fd, std::string& into, Clock::time_point deadline) {
    pollfd p{fd, POLLIN, 0};
    int ready = 0;
    do
        ready = ::poll(&p, 1, RemainingMs(deadline));
    while (ready < 0 && errno == EINTR);
    if (ready != 1)
        return false;
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0)
        return false;
    into.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::uint32_t Word(const std::string& bytes, std::size_t at) {
    std::uint32_t w = 0;
    std::memcpy(&w, bytes.data() + at, sizeof w);
    return w;
}

void AppendWords(std::string& out, std::initializer_list<std::uint32_t> words) {
    for (const std::uint32_t w : words)
        out.append(reinterpret_cast<const char*>(&w), sizeof w);
}

} // namespace

std::vector<std::string> WaylandGlobals(const std::string& display,
                                        std::chrono::milliseconds bound) {
    std::string path = display;
    if (path.empty() || path[0] != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime)
            return {};
        path = std::string(runtime) + "/" + (path.empty() ? "wayland-0" : path);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return {};
    std::memcpy(address.sun_path, path.data(), path.size());
    const Clock::time_point deadline = Clock::now() + bound;
    const int fd = Connect(reinterpret_cast<const sockaddr*>(&address), sizeof address, deadline);
    if (fd < 0)
        return {};
    // wl_display (object 1): get_registry (opcode 1) as object 2, then sync (opcode 0) as
    // object 3, whose done event comes after every global the registry announces. Each message
    // is the object, then its size (upper 16 bits) and opcode, in the host's byte order.
    std::string request;
    AppendWords(request, {1, (12u << 16) | 1u, 2, 1, (12u << 16) | 0u, 3});
    std::vector<std::string> globals;
    std::string in;
    bool done = false;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
        while (!done && ReadSome(fd, in, deadline)) {
            std::size_t at = 0;
            while (in.size() - at >= 8) {
                const std::uint32_t object = Word(in, at);
                const std::uint32_t size = Word(in, at + 4) >> 16;
                const std::uint32_t opcode = Word(in, at + 4) & 0xffff;
                if (size < 8 || size % 4 != 0) {
                    done = true; // not the protocol
                    globals.clear();
                    break;
                }
                if (in.size() - at < size)
                    break;
                // wl_registry.global: name, interface (length with its NUL, then the bytes
                // padded to 4), version.
                if (object == 2 && opcode == 0 && size >= 16) {
                    const std::uint32_t length = Word(in, at + 12);
                    if (length > 0 && 16 + length <= size)
                        globals.emplace_back(in.data() + at + 16, length - 1);
                }
                if (object == 3 && opcode == 0)
                    done = true;
                at += size;
            }
            in.erase(0, at);
        }
    }
    ::close(fd);
    return done ? globals : std::vector<std::string>{};
}

void ChooseWaylandTextInput() {
    const char* chosen = std::getenv("QT_WAYLAND_TEXT_INPUT_PROTOCOL");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const bool wayland = platform && *platform ? std::string_view(platform).starts_with("wayland")
                                               : display && *display;
    if ((chosen && *chosen) || !wayland)
        return;
    const std::vector<std::string> globals =
        WaylandGlobals(display ? display : "", std::chrono::seconds(5));
    const auto offered = [&](std::string_view name) {
        for (const std::string& g : globals)
            if (g == name)
                return true;
        return false;
    };
    if (globals.empty() || offered("wl_seat"))
        return;
    // The protocols Qt knows, with the global that offers each.
    constexpr std::pair<const char*, const char*> kProtocols[] = {
        {"zwp_text_input_v2", "zwp_text_input_manager_v2"},
        {"zwp_text_input_v1", "zwp_text_input_manager_v1"},
        {"qt_text_input_method_v1", "qt_text_input_method_manager_v1"},
    };
    for (const auto& [protocol, manager] : kProtocols) {
        if (!offered(manager)) {
            setenv("QT_WAYLAND_TEXT_INPUT_PROTOCOL", protocol, 1);
            return;
        }
    }
}
