// SPDX-License-Identifier: MIT
#include "cli/interrupt.h"

#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_signal = 0; // the first signal that came, 0 while none

extern "C" void OnInterrupt(int signal) {
    if (g_signal == 0) {
        g_signal = signal;
    }
}

} // namespace

void CatchInterrupts() {
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaction(signal, &action, nullptr);
    }
}

bool Interrupted() {
    return g_signal != 0;
}

int InterruptedExitStatus() {
    return 128 + (g_signal != 0 ? static_cast<int>(g_signal) : SIGINT);
}

void NeverWaitOnStandardError() {
    struct stat st = {};
    // A socket (the journal's) cannot be opened again, and a file never blocks.
    if (fstat(STDERR_FILENO, &st) != 0 || (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))) {
        return;
    }
    const int fd = open("/proc/self/fd/2", O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        dup2(fd, STDERR_FILENO); // dup2 leaves descriptor 2 without close-on-exec
        close(fd);
    }
}
