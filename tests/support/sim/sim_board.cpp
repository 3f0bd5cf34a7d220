// SPDX-License-Identifier: MIT
#include "tests/support/sim/sim_board.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace testsupport {

namespace {
// Each object makes a temporary directory, points the library's device variable at it and serves a
// simulated board from there; destruction undoes these steps. The variable is process-wide, so
// overlapping objects must be destroyed in reverse order for the right value to come back.
constexpr const char* kDeviceDirVariable = "PYXALINK_DEVICE_DIR";

std::string makePrivateDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cb-sim-XXXXXX";
    // mkdtemp makes it 0700, as the library requires of a device directory.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a device directory from " << pattern;
        return {};
    }
    return pattern;
}
} // namespace

SimBoard::SimBoard(boardsim::BoardOptions options) : m_directory(makePrivateDirectory()) {
    // Copied before setenv, which may invalidate getenv's pointer. The optional keeps unset
    // distinct from set but empty.
    if (const char* previous = std::getenv(kDeviceDirVariable)) {
        m_previousDeviceDir = previous;
    }
    ::setenv(kDeviceDirVariable, m_directory.c_str(), 1);
    m_board = std::make_unique<boardsim::Board>(std::move(options));
    m_server = std::make_unique<boardsim::Server>(*m_board, m_directory);
    if (!m_server->start()) {
        ADD_FAILURE() << "the simulated board cannot listen on " << m_server->socketPath();
    }
}

SimBoard::~SimBoard() {
    // The server was built on the board, so it goes first, and before its directory is removed.
    m_server.reset();
    m_board.reset();
    if (m_previousDeviceDir) {
        ::setenv(kDeviceDirVariable, m_previousDeviceDir->c_str(), 1);
    } else {
        ::unsetenv(kDeviceDirVariable);
    }
    if (!m_directory.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }
}

boardsim::Board& SimBoard::board() {
    return *m_board;
}
boardsim::Server& SimBoard::server() {
    return *m_server;
}
const std::string& SimBoard::directory() const {
    return m_directory;
}
std::string SimBoard::socketPath() const {
    return m_server->socketPath();
}

// A flock lock belongs to the open file description, so this one conflicts with another open of
// the file even inside one process. A failed open also returns -1.
int SimBoard::HoldAsAnotherProgram() const {
    const std::string lockPath = m_directory + "/board.lock";
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace testsupport
