// SPDX-License-Identifier: MIT
// Small helpers for the library tests: private directories, environment, captured trace lines and
// a scripted peer that speaks the socket frame without the simulated board.
#pragma once

#include "tests/support/temp_dir.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace bridgetest {

using testsupport::TempDir;

// Sets (or, with nullopt, unsets) an environment variable and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

// Everything written to standard output between construction and text().
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    std::string text(); // ends the capture

private:
    int m_read = -1;
    int m_saved = -1;
    std::string m_text;
};

using Frame = std::array<std::uint8_t, 8>;

// Listens on a Unix socket and answers each 8-byte request frame with what `answer` returns:
// bytes to send (possibly none), or nullopt to close the connection. With a `pieceGap`, the
// bytes go out one at a time with that pause between them.
class FramePeer {
public:
    using Answer = std::function<std::optional<std::vector<std::uint8_t>>(const Frame&)>;
    FramePeer(std::string socketPath, Answer answer,
              std::chrono::milliseconds pieceGap = std::chrono::milliseconds{0});
    ~FramePeer();
    FramePeer(const FramePeer&) = delete;
    FramePeer& operator=(const FramePeer&) = delete;

    std::vector<Frame> frames() const;

private:
    void serve();

    std::string m_path;
    Answer m_answer;
    std::chrono::milliseconds m_pieceGap;
    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    mutable std::mutex m_mutex;
    std::vector<Frame> m_frames;
    std::thread m_thread;
};

// The reply a well-behaved board gives: status 0 and `length` bytes of `fill`.
std::vector<std::uint8_t> okReply(const Frame& frame, std::uint8_t fill);

// How many of this process's sockets are connected to the socket at `path` (the client ends).
int connectionsTo(const std::string& path);

// Another process that opens a board through the library and holds it (tests/bridge/
// hold_board.cpp), with this process's environment.
class HolderProcess {
public:
    // Starts it on `device` ("" for the walk) and waits for its report.
    explicit HolderProcess(const std::string& device = "");
    ~HolderProcess(); // releases it
    HolderProcess(const HolderProcess&) = delete;
    HolderProcess& operator=(const HolderProcess&) = delete;

    bool opened() const { return m_opened == 0; }
    int lastError() const { return m_lastError; }
    bool readWorked() const { return m_read == 0; }
    pid_t pid() const { return m_pid; }
    std::string trace(); // its standard output; releases it first

    int release(); // ends its wait: it closes the board and exits; its exit status
    void kill();   // SIGKILL, no close of its own

private:
    int wait();

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    int m_opened = -1, m_lastError = -1, m_read = -1;
    std::string m_trace;
};

} // namespace bridgetest
