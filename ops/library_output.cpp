// SPDX-License-Identifier: MIT
#include "ops/library_output.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/mman.h>
#include <unistd.h>

QuietLibrary::QuietLibrary(bool toStderr) {
    std::fflush(stdout);
    // Held in memory rather than dropped: a refusal's lines say who holds the board.
    const int target = toStderr ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)
                                : memfd_create("library-lines", MFD_CLOEXEC);
    if (target < 0) {
        return;
    }
    m_saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (m_saved >= 0) {
        dup2(target, STDOUT_FILENO);
    }
    if (toStderr || m_saved < 0) {
        close(target);
    } else {
        m_held = target;
    }
}

QuietLibrary::~QuietLibrary() {
    if (m_held >= 0) {
        close(m_held);
    }
    if (m_saved < 0) {
        return;
    }
    std::fflush(stdout);
    dup2(m_saved, STDOUT_FILENO);
    close(m_saved);
}

std::string QuietLibrary::Held() const {
    std::string text;
    if (m_held < 0) {
        return text;
    }
    std::fflush(stdout);
    char buffer[4096];
    off_t at = 0;
    ssize_t n;
    while (text.size() < 65536 && (n = pread(m_held, buffer, sizeof buffer, at)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

std::string BoardHolder(const std::string& libraryLines) {
    constexpr std::string_view kHeldBy = " is held by process ";
    const std::size_t at = libraryLines.rfind(kHeldBy);
    if (at == std::string::npos) {
        return {};
    }
    std::size_t end = at + kHeldBy.size();
    std::string pid;
    while (end < libraryLines.size() && libraryLines[end] >= '0' && libraryLines[end] <= '9') {
        pid += libraryLines[end++];
    }
    if (pid.empty()) {
        return {};
    }
    std::string name;
    std::getline(std::ifstream("/proc/" + pid + "/comm"), name);
    return "process " + pid + (name.empty() ? "" : " (" + name + ")");
}
