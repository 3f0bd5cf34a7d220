// SPDX-License-Identifier: MIT
// A simulated board for tests, found by the library as the only device.
#pragma once

#include "boardsim/board.h"
#include "boardsim/server.h"

#include <memory>
#include <optional>
#include <string>

namespace testsupport {

// A real Board served by a real Server in a fresh private device directory; PYXALINK_DEVICE_DIR
// points at it for the lifetime of the object, so Pyxa_OpenUsbDevice() finds this board.
class SimBoard {
public:
    explicit SimBoard(boardsim::BoardOptions options = {});
    ~SimBoard(); // stops the server, removes the directory, unsets the variable
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    boardsim::Board& board();
    boardsim::Server& server();
    const std::string& directory() const;
    std::string socketPath() const;
    // Takes the lock beside the socket as another program's open holds it, so that the library
    // finds the board in use until the descriptor returned is closed; -1 when it was not taken.
    int HoldAsAnotherProgram() const;

private:
    std::string m_directory;
    std::optional<std::string> m_previousDeviceDir;
    std::unique_ptr<boardsim::Board> m_board;
    std::unique_ptr<boardsim::Server> m_server;
};

} // namespace testsupport
