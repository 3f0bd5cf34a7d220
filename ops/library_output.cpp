// SPDX-License-Identifier: MIT
#include "ops/library_output.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

QuietLibrary::QuietLibrary(bool toStderr) {
    std::fflush(stdout);
    const int target = toStderr ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)
                                : open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (target < 0) {
        return;
    }
    m_saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (m_saved >= 0) {
        dup2(target, STDOUT_FILENO);
    }
    close(target);
}

QuietLibrary::~QuietLibrary() {
    if (m_saved < 0) {
        return;
    }
    std::fflush(stdout);
    dup2(m_saved, STDOUT_FILENO);
    close(m_saved);
}
