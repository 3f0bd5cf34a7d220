// SPDX-License-Identifier: MIT
// A Unix socket that cannot take a connection, for the attacks on the library's open and the
// simulated board's start.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// A listening socket whose backlog is full, as a stopped board's is: connecting blocks.
class StuckSocket {
public:
    explicit StuckSocket(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listen < 0 ||
            ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 0) != 0) {
            ADD_FAILURE() << "cannot listen on " << path;
            return;
        }
        for (;;) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                break;
            }
            m_fillers.push_back(fd);
        }
    }
    ~StuckSocket() {
        for (int fd : m_fillers)
            ::close(fd);
        if (m_listen >= 0)
            ::close(m_listen);
    }
    StuckSocket(const StuckSocket&) = delete;
    StuckSocket& operator=(const StuckSocket&) = delete;

private:
    int m_listen = -1;
    std::vector<int> m_fillers;
};

} // namespace testsupport
