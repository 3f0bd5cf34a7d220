// SPDX-License-Identifier: MIT
#include "boardsim/request_log.h"

#include <algorithm>

namespace boardsim {

void RequestLog::add(const Request& request, Status status, const std::vector<std::uint8_t>& reply,
                     std::chrono::nanoseconds delay) {
    // Without this, the code below would index an empty vector and take a remainder by zero.
    if (m_capacity == 0) {
        return;
    }
    Compact c{request, status, 0, {}, static_cast<std::uint32_t>(delay.count())};
    c.replyLength = static_cast<std::uint8_t>(std::min(reply.size(), c.reply.size()));
    std::copy_n(reply.begin(), c.replyLength, c.reply.begin());
    if (m_entries.size() < m_capacity) {
        m_entries.push_back(c);
        return;
    }
    // When full, the oldest slot is overwritten: at capacity 3 the fourth entry lands in slot 0
    // and m_next becomes 1.
    m_entries[m_next] = c;
    m_next = (m_next + 1) % m_capacity;
}

std::vector<LogEntry> RequestLog::entries() const {
    std::vector<LogEntry> out;
    out.reserve(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        // Oldest first: m_next = 1 of 3 visits slots 1, 2, 0. Until the ring is full m_next is 0,
        // giving plain insertion order.
        const Compact& c = m_entries[(m_next + i) % m_entries.size()];
        out.push_back({c.request,
                       c.status,
                       {c.reply.begin(), c.reply.begin() + c.replyLength},
                       std::chrono::nanoseconds(c.delayNs)});
    }
    return out;
}

void RequestLog::clear() {
    m_entries.clear();
    m_next = 0;
}

} // namespace boardsim
