// SPDX-License-Identifier: MIT
// Serves one Board on a Unix stream socket DIR/<name>.sock with the bridge socket frame.
#pragma once

#include <memory>
#include <string>

namespace boardsim {

class Board;

class Server {
public:
    // The directory is created with mode 0700 when missing.
    Server(Board& board, std::string directory, std::string name = "board");
    ~Server(); // stops
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool start(); // listens and serves on a thread of its own; false when the socket cannot be made
    void stop();  // closes every connection and removes the socket
    std::string socketPath() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace boardsim
