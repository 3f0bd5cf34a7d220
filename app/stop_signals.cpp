// SPDX-License-Identifier: MIT
#include "app/stop_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_wakeWrite = -1;
int g_stoppedBy = 0;

extern "C" void OnStopSignal(int signal) {
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_wakeWrite, &number, 1);
    errno = saved;
}

} // namespace

void CloseOnStopSignals() {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        return;
    }
    g_wakeWrite = fds[1];
    // The handler only wakes the event loop through the pipe; the loops are ended from there.
    auto* notifier =
        new QSocketNotifier(fds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd = fds[0]] {
        unsigned char number = 0;
        if (::read(fd, &number, 1) != 1 || g_stoppedBy != 0) {
            return;
        }
        g_stoppedBy = number;
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        // Every loop running now returns, and one started later returns at once.
        QCoreApplication::exit(128 + number);
    });
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

int StopSignalExitStatus(int status) {
    return g_stoppedBy != 0 ? 128 + g_stoppedBy : status;
}
