// SPDX-License-Identifier: MIT
// A bare socket client that speaks the board's frame byte by byte, so the server is tested
// without the library.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace boardsim_test {

inline std::vector<std::uint8_t> frame(std::uint8_t code, std::uint16_t value, std::uint16_t index,
                                       std::uint16_t length, std::uint8_t padding = 0) {
    return {code,
            padding,
            static_cast<std::uint8_t>(value),
            static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(index),
            static_cast<std::uint8_t>(index >> 8),
            static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(length >> 8)};
}

class RawClient {
public:
    explicit RawClient(const std::string& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_fd >= 0; }
    void close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    bool send(const std::vector<std::uint8_t>& bytes) {
        return m_fd >= 0 && ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                                static_cast<ssize_t>(bytes.size());
    }

    // Up to `count` bytes, fewer when the peer closes or nothing comes within the timeout.
    std::vector<std::uint8_t> receive(std::size_t count,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::vector<std::uint8_t> got;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (got.size() < count && m_fd >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            std::uint8_t buf[128];
            ssize_t n = ::recv(m_fd, buf, std::min(sizeof buf, count - got.size()), 0);
            if (n <= 0) {
                m_closedByPeer = true;
                break;
            }
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

    // True when the server has closed this connection (waits up to the timeout).
    bool closedByPeer(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        receive(1, timeout);
        return m_closedByPeer;
    }

    // One request: the status byte, then the reply bytes on success. Empty when the connection
    // gave nothing.
    std::vector<std::uint8_t> request(std::uint8_t code, std::uint16_t value, std::uint16_t index,
                                      std::uint16_t length) {
        if (!send(frame(code, value, index, length))) {
            return {};
        }
        auto status = receive(1);
        if (status.size() == 1 && status[0] == 0 && length > 0) {
            auto reply = receive(length);
            status.insert(status.end(), reply.begin(), reply.end());
        }
        return status;
    }

    // Whether anything more arrives within a short wait (there should be nothing).
    bool quiet(std::chrono::milliseconds wait = std::chrono::milliseconds(50)) {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(wait.count())) == 0;
    }

private:
    int m_fd = -1;
    bool m_closedByPeer = false;
};

} // namespace boardsim_test
