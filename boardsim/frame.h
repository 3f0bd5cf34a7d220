// SPDX-License-Identifier: MIT
// The socket frame on its own, apart from any socket: a reader that cuts one connection's byte
// stream into requests, and the answer the board gives to each. The server and the fuzz targets
// share them, so what is fuzzed is what is served.
#pragma once

#include "boardsim/board.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace boardsim {

class FrameReader {
public:
    enum class Next {
        Request,   // a whole frame was taken
        NeedMore,  // the bytes held do not make a whole frame yet
        Malformed, // the connection must end; every later call says so too
    };

    void feed(const std::uint8_t* data, std::size_t size);
    Next next(Request& request);
    std::size_t pending() const { return m_in.size() - m_used; }

private:
    std::vector<std::uint8_t> m_in;
    std::size_t m_used = 0;
    bool m_broken = false;
};

// Appends the board's answer to `out`: the status byte, then on success exactly the
// request.length bytes of the reply. Returns how long the answer is to be held back.
std::chrono::nanoseconds appendAnswer(Board& board, const Request& request,
                                      std::vector<std::uint8_t>& out);

} // namespace boardsim
