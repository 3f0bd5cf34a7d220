// SPDX-License-Identifier: MIT
// Every request the board was handed, with its status and reply. Bounded: the oldest entries go
// once the capacity is reached, so a long soak cannot grow without limit.
#pragma once

#include "boardsim/board.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace boardsim {

class RequestLog {
public:
    explicit RequestLog(std::size_t capacity) : m_capacity(capacity) {}

    void add(const Request& request, Status status, const std::vector<std::uint8_t>& reply,
             std::chrono::nanoseconds delay);
    std::vector<LogEntry> entries() const;
    void clear();
    std::size_t size() const { return m_entries.size(); }

private:
    // Successful replies are at most two bytes, so entries are kept compact and expanded only
    // when the log is read.
    struct Compact {
        Request request;
        Status status;
        std::uint8_t replyLength;
        std::array<std::uint8_t, 2> reply;
        std::uint32_t delayNs; // at most a few milliseconds
    };

    std::size_t m_capacity;
    std::vector<Compact> m_entries; // a ring once full; m_next is the oldest entry then
    std::size_t m_next = 0;
};

} // namespace boardsim
