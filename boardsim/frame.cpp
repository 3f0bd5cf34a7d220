// SPDX-License-Identifier: MIT
#include "boardsim/frame.h"

#include "boardsim/protocol.h"

namespace boardsim {

void FrameReader::feed(const std::uint8_t* data, std::size_t size) {
    if (m_broken || size == 0) {
        return;
    }
    // Drop what was served before growing, so a long-lived connection holds at most a frame
    // plus one receive.
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(m_used));
    m_used = 0;
    m_in.insert(m_in.end(), data, data + size);
}

FrameReader::Next FrameReader::next(Request& request) {
    if (m_broken) {
        return Next::Malformed;
    }
    if (pending() < kFrameSize) {
        return Next::NeedMore;
    }
    const std::uint8_t* f = m_in.data() + m_used;
    // Byte 1 is the record's padding, ignored as the firmware ignores it.
    Request r;
    r.code = f[0];
    r.value = static_cast<std::uint16_t>(f[2] | f[3] << 8);
    r.index = static_cast<std::uint16_t>(f[4] | f[5] << 8);
    r.length = static_cast<std::uint16_t>(f[6] | f[7] << 8);
    if (r.length > kMaxReply) {
        m_broken = true;
        m_in.clear();
        m_used = 0;
        return Next::Malformed;
    }
    m_used += kFrameSize;
    request = r;
    return Next::Request;
}

std::chrono::nanoseconds appendAnswer(Board& board, const Request& request,
                                      std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> reply;
    std::chrono::nanoseconds delay{};
    Status status = board.handle(request, reply, delay);
    out.push_back(static_cast<std::uint8_t>(status));
    if (status == Status::Ok) {
        out.insert(out.end(), reply.begin(), reply.end());
    }
    return delay;
}

} // namespace boardsim
