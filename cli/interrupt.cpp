// SPDX-License-Identifier: MIT
#include "cli/interrupt.h"

#include <csignal>
#include <initializer_list>

namespace {

// Turns four termination signals into a flag that long-running code polls, and derives the exit
// status from the signal recorded.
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
    // SIGTERM is 15 and gives 143; with no signal recorded the result is SIGINT's 130.
    return 128 + (g_signal != 0 ? static_cast<int>(g_signal) : SIGINT);
}
