// SPDX-License-Identifier: MIT
#include "bridge/trace.h"

#include "bridge/connection.h"
#include "bridge/platform/device_list.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace pyxa::trace {

namespace {

// Where the open's lines go; null: standard output. Read and changed under g_logLock, since
// every connection opens on its own.
std::mutex g_logLock;
Pyxa_LogHandler g_logHandler = nullptr;
void* g_logContext = nullptr;

// One piece of the open's text, as printf would write it on standard output.
__attribute__((format(printf, 1, 2))) void line(const char* format, ...) noexcept {
    const std::lock_guard guard(g_logLock);
    std::va_list args;
    va_start(args, format);
    if (!g_logHandler) {
        std::vprintf(format, args);
        va_end(args);
        return;
    }
    std::va_list again;
    va_copy(again, args);
    char text[2 * kDevicePathCapacity];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof text) {
        g_logHandler(text, g_logContext);
    } else if (n >= 0) {
        // A path too long to be tried is still named whole.
        if (char* longer = static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1))) {
            std::vsnprintf(longer, static_cast<std::size_t>(n) + 1, format, again);
            g_logHandler(longer, g_logContext);
            std::free(longer);
        }
    }
    va_end(again);
}

} // namespace

void setLogHandler(Pyxa_LogHandler handler, void* context) noexcept {
    const std::lock_guard guard(g_logLock);
    g_logHandler = handler;
    g_logContext = context;
}

void attempting(const char* path) noexcept {
    line("Attempting to open %s\n", path);
}

void failedToOpen(const char* path) noexcept {
    line("FAILED to open %s\n", path);
}

void noDeviceOpened(const char* path, int error) noexcept {
    line("Failed to open (%s) = %d", path, error);
}

void deviceName(const char* path) noexcept {
    line("DeviceName = (%s)\n", path);
}

void refused(const char* path, const char* why) noexcept {
    line("%s %s\n", path, why);
}

void heldBy(const char* path, int pid) noexcept {
    line("%s is held by process %d\n", path, pid);
}

void listCut(std::size_t kept) noexcept {
    line("Device list cut after %zu entries\n", kept);
}

void openBoundReached(int boundMs, std::size_t untried) noexcept {
    line("Open stopped after %d ms with %zu devices not tried\n", boundMs, untried);
}

namespace {

// What the current descriptor was opened for, to keep it while PYXALINK_TRACE stays the same.
std::string g_traceTarget;
// The trace's descriptor is a socket: written with send(), which can be told not to wait.
bool g_traceIsSocket = false;
// Lines that could not go out at once since the last one that did.
unsigned long long g_droppedLines = 0;
// The last target refused: tried again at each open (a FIFO's reader may have come), but said
// only once.
std::string g_refusedTarget;

void closeRequestTrace() noexcept {
    if (requestTraceFd > STDERR_FILENO)
        ::close(requestTraceFd);
    requestTraceFd = -1;
    g_traceIsSocket = false;
    g_traceTarget.clear();
}

void refuseTrace(const char* target, const char* why) noexcept {
    if (g_refusedTarget != target)
        std::fprintf(stderr, "PYXALINK_TRACE: not tracing to %s: %s\n", target, why);
    try {
        g_refusedTarget = target;
    } catch (...) {
    }
}

// Standard error, never waited on. A pipe or a terminal gets a description of its own, made
// non-blocking without changing the one the process shares with its shell and other programs.
// A socket cannot be opened again (send() takes the flag per call instead), and a file is
// written where the process's other messages go, through descriptor 2 itself (it never blocks
// for a reader).
int openStandardError() noexcept {
    struct stat st {};
    if (::fstat(STDERR_FILENO, &st) != 0)
        return -1;
    g_traceIsSocket = S_ISSOCK(st.st_mode);
    if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))
        return STDERR_FILENO;
    const int fd = ::open("/proc/self/fd/2", O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0 ? fd : STDERR_FILENO;
}

// A file of ours, never reached through a symbolic link: another user's planted link or file
// must not receive the trace. A FIFO is opened without waiting for a reader.
int openTraceFile(const char* target) noexcept {
    int fd =
        ::open(target, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        refuseTrace(target, error == ELOOP ? "it is a symbolic link" : std::strerror(error));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 ||
        (!S_ISCHR(st.st_mode) && (st.st_uid != geteuid() || S_ISSOCK(st.st_mode)))) {
        refuseTrace(target, "the file belongs to another user");
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

void configureRequestTrace() noexcept {
    const char* target = environment("PYXALINK_TRACE");
    if (!target || !*target) {
        closeRequestTrace();
        return;
    }
    if (requestTraceFd >= 0 && g_traceTarget == target)
        return;
    closeRequestTrace();
    const int fd = std::strcmp(target, "-") == 0 ? openStandardError() : openTraceFile(target);
    if (fd < 0)
        return;
    g_refusedTarget.clear();
    requestTraceFd = fd;
    try {
        g_traceTarget = target;
    } catch (...) {
        closeRequestTrace();
    }
}

long long nowUs() noexcept {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

void request(long long startUs, const BridgeRequest& r, std::uint16_t replyLength, int status,
             const std::uint8_t* reply) noexcept {
    const long long duration = nowUs() - startUs;
    const bool ok = status == 0;
    char line[96 + 2 * kMaxReply];
    int n = std::snprintf(line, sizeof line, "%lld 0x%02x 0x%04x 0x%04x %u %d ", startUs,
                          unsigned{r.request}, unsigned{r.value}, unsigned{r.index},
                          unsigned{replyLength}, status);
    if (ok && replyLength > 0) {
        for (std::uint16_t i = 0; i < replyLength && i < kMaxReply; ++i)
            n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02x",
                               unsigned{reply[i]});
    } else {
        line[n++] = '-';
    }
    n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " %lld\n", duration);
    // The count of lines lost goes out with the next line, in the same write.
    char out[64 + sizeof line];
    int total = 0;
    if (g_droppedLines > 0)
        total = std::snprintf(out, sizeof out, "# %llu trace lines dropped\n", g_droppedLines);
    std::memcpy(out + total, line, static_cast<std::size_t>(n));
    total += n;
    // One write per line, so lines of several processes appending to one file never mix; never
    // a wait, so a reader that stops reading cannot hold a request of the board.
    const ssize_t written = g_traceIsSocket
                                ? ::send(requestTraceFd, out, static_cast<std::size_t>(total),
                                         MSG_DONTWAIT | MSG_NOSIGNAL)
                                : ::write(requestTraceFd, out, static_cast<std::size_t>(total));
    if (written == total)
        g_droppedLines = 0;
    else if (written <= 0)
        ++g_droppedLines;
}

} // namespace pyxa::trace

extern "C" int Pyxa_SetLogHandler(Pyxa_LogHandler handler, void* context) {
    // Whatever the C library still holds goes out before the lines go elsewhere.
    std::fflush(stdout);
    pyxa::trace::setLogHandler(handler, context);
    return 0;
}
