// SPDX-License-Identifier: MIT
#include "bridge/trace.h"

#include "bridge/platform/device_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace pyxa::trace {

void attempting(const char* path) noexcept {
    std::printf("Attempting to open %s\n", path);
}

void failedToOpen(const char* path) noexcept {
    std::printf("FAILED to open %s\n", path);
}

void noDeviceOpened(const char* path, int error) noexcept {
    std::printf("Failed to open (%s) = %d", path, error);
}

void deviceName(const char* path) noexcept {
    std::printf("DeviceName = (%s)\n", path);
}

void refused(const char* path, const char* why) noexcept {
    std::printf("%s %s\n", path, why);
}

void listCut(std::size_t kept) noexcept {
    std::printf("Device list cut after %zu entries\n", kept);
}

void openBoundReached(int boundMs, std::size_t untried) noexcept {
    std::printf("Open stopped after %d ms with %zu devices not tried\n", boundMs, untried);
}

namespace {

// What the current descriptor was opened for, to keep it while PYXALINK_TRACE stays the same.
std::string g_traceTarget;

void closeRequestTrace() noexcept {
    if (requestTraceFd > STDERR_FILENO)
        ::close(requestTraceFd);
    requestTraceFd = -1;
    g_traceTarget.clear();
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
    if (std::strcmp(target, "-") == 0) {
        requestTraceFd = STDERR_FILENO;
    } else {
        // Non-blocking only for the open, so a FIFO nobody reads fails instead of hanging.
        int fd = ::open(target, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            ::close(fd);
            return;
        }
        requestTraceFd = fd;
    }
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
    // One write per line, so lines of several processes appending to one file never mix.
    (void)!::write(requestTraceFd, line, static_cast<std::size_t>(n));
}

} // namespace pyxa::trace
