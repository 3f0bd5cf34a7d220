// SPDX-License-Identifier: MIT
#include "tests/bridge/bridge_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace bridgetest {

// Fixtures that change or stand in for what surrounds the library, and put it back when they go
// out of scope. The environment and standard output are process-wide, so nested guards have to end
// in reverse order of construction. FramePeer answers requests from its own thread, sharing its
// recorded frames under a mutex. HolderProcess controls a child through pipes: the child's first
// line on standard error reports the open, and closing its standard input lets it finish.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
    // Copied before the change below, since setenv may invalidate the pointer getenv returned. A
    // variable that was unset stays nullopt, distinct from one set to an empty string.
    if (const char* previous = std::getenv(m_name.c_str()))
        m_previous = previous;
    if (value)
        ::setenv(m_name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (m_previous)
        ::setenv(m_name.c_str(), m_previous->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

// A memory file rather than a pipe: an open that writes thousands of lines cannot block on a
// full pipe nobody reads yet.
StdoutCapture::StdoutCapture() {
    // Text buffered earlier goes to the real standard output here; otherwise it would turn up in
    // the capture.
    std::fflush(stdout);
    m_read = ::memfd_create("stdout-capture", MFD_CLOEXEC);
    // On failure m_read stays negative, so standard output is left alone and text() returns an
    // empty string.
    if (m_read < 0) {
        ADD_FAILURE() << "memfd_create";
        return;
    }
    m_saved = ::dup(STDOUT_FILENO);
    ::dup2(m_read, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
    text();
}

std::string StdoutCapture::text() {
    if (m_read < 0)
        return m_text;
    // Pushes buffered output into the memory file before descriptor 1 is switched back. The
    // duplicated descriptor shares its file offset with m_read, so the writes left it at the end
    // and reading needs the seek to 0.
    std::fflush(stdout);
    ::dup2(m_saved, STDOUT_FILENO);
    ::close(m_saved);
    ::lseek(m_read, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(m_read, buffer, sizeof buffer)) > 0)
        m_text.append(buffer, static_cast<std::size_t>(n));
    ::close(m_read);
    // Marks the capture as ended: later calls, including the destructor's, return the stored text
    // without touching the descriptors.
    m_read = -1;
    return m_text;
}

FramePeer::FramePeer(std::string socketPath, Answer answer, std::chrono::milliseconds pieceGap)
    : m_path(std::move(socketPath)), m_answer(std::move(answer)), m_pieceGap(pieceGap) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0 ||
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, 4) != 0 || ::pipe2(m_stop, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot listen on " << m_path;
        return;
    }
    // Started last, when the descriptors serve() polls exist. After a failed setup the thread is
    // not joinable, which the destructor checks.
    m_thread = std::thread([this] { serve(); });
}

FramePeer::~FramePeer() {
    if (m_thread.joinable()) {
        // The byte wakes a poll that has no timeout. Joining before the closes below keeps serve()
        // from using closed descriptors.
        char stop = 1;
        (void)!::write(m_stop[1], &stop, 1);
        m_thread.join();
    }
    for (int fd : {m_listen, m_stop[0], m_stop[1]})
        if (fd >= 0)
            ::close(fd);
    ::unlink(m_path.c_str());
}

std::vector<Frame> FramePeer::frames() const {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

void FramePeer::serve() {
    int client = -1;
    Frame frame{};
    std::size_t got = 0;
    for (;;) {
        // The second slot watches the client if there is one, otherwise the listener, so one
        // connection is served at a time and others wait in the backlog.
        pollfd fds[2] = {{m_stop[0], POLLIN, 0}, {client >= 0 ? client : m_listen, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents)
            break;
        if (!fds[1].revents)
            continue;
        if (client < 0) {
            client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            got = 0;
            continue;
        }
        // A stream may split a frame: after 3 bytes, the next call asks for the remaining 5 at
        // offset 3. Never asking for more leaves a following request in the socket.
        ssize_t n = ::recv(client, frame.data() + got, frame.size() - got, 0);
        if (n <= 0) {
            ::close(client);
            client = -1;
            continue;
        }
        got += static_cast<std::size_t>(n);
        if (got < frame.size())
            continue;
        got = 0;
        {
            // Recorded before the answer is sent, so a caller that has its reply finds the frame
            // in frames(). The lock is released before m_answer runs.
            std::lock_guard lock(m_mutex);
            m_frames.push_back(frame);
        }
        std::optional<std::vector<std::uint8_t>> reply = m_answer(frame);
        // No value closes the connection; an empty vector keeps it open and sends nothing.
        if (!reply) {
            ::close(client);
            client = -1;
        } else if (m_pieceGap.count() == 0) {
            if (!reply->empty())
                (void)!::send(client, reply->data(), reply->size(), MSG_NOSIGNAL);
        } else {
            for (std::size_t i = 0; i < reply->size(); ++i) {
                if (i > 0)
                    std::this_thread::sleep_for(m_pieceGap);
                (void)!::send(client, reply->data() + i, 1, MSG_NOSIGNAL);
            }
        }
    }
    if (client >= 0)
        ::close(client);
}

std::vector<std::uint8_t> okReply(const Frame& frame, std::uint8_t fill) {
    // Low byte first: 0x08 and 0x01 give 8 + 256 = 264, so the reply is 265 bytes with the status.
    std::size_t length = frame[6] | frame[7] << 8;
    std::vector<std::uint8_t> reply(1 + length, fill);
    reply[0] = 0;
    return reply;
}

int connectionsTo(const std::string& path) {
    int count = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            // Descriptors that are not connected sockets fail getpeername. An accepted end reports
            // the client's address, not the listening path, so it does not match.
            sockaddr_un peer{};
            socklen_t len = sizeof peer;
            if (::getpeername(std::atoi(e->d_name), reinterpret_cast<sockaddr*>(&peer), &len) ==
                    0 &&
                peer.sun_family == AF_UNIX && path == peer.sun_path)
                ++count;
        }
        ::closedir(d);
    }
    return count;
}

HolderProcess::HolderProcess(const std::string& device) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return;
    }
    std::fflush(stdout);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // The copies made by dup2 survive exec while the O_CLOEXEC originals close. The child
        // therefore keeps no write end of its own standard input, and the parent's close reaches
        // it as end of file.
        const char* program = PYXA_HOLD_BOARD;
        if (device.empty())
            ::execl(program, program, static_cast<char*>(nullptr));
        else
            ::execl(program, program, device.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    m_stdin = in[1];
    m_stdout = out[0];
    // Blocks until the child writes a full line or its end of the pipe closes, as when exec fails
    // and it exits with 127.
    std::string report;
    char c;
    while (::read(err[0], &c, 1) == 1 && c != '\n')
        report += c;
    ::close(err[0]);
    // "open 0 0 read 0" makes both opened() and readWorked() true; fields that are not parsed keep
    // -1.
    if (std::sscanf(report.c_str(), "open %d %d read %d", &m_opened, &m_lastError, &m_read) != 3)
        ADD_FAILURE() << "the holder reported \"" << report << "\"";
}

HolderProcess::~HolderProcess() {
    release();
    if (m_stdout >= 0)
        ::close(m_stdout);
}

int HolderProcess::release() {
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
    return wait();
}

void HolderProcess::kill() {
    // The guard matters: kill with pid -1 would signal every process this user may signal.
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
    wait();
}

// Reaps the child once and forgets its pid, so a repeated release() returns -1, as does a child
// ended by a signal. Closing m_stdin here covers kill(), which does not go through release().
int HolderProcess::wait() {
    if (m_pid <= 0)
        return -1;
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string HolderProcess::trace() {
    // The child has to exit first: its closed write end is what ends the read loop. The text is
    // kept for later calls.
    release();
    if (m_stdout >= 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_stdout, buffer, sizeof buffer)) > 0)
            m_trace.append(buffer, static_cast<std::size_t>(n));
        ::close(m_stdout);
        m_stdout = -1;
    }
    return m_trace;
}

} // namespace bridgetest
