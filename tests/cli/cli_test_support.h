// SPDX-License-Identifier: MIT
// What the command-line tests share: the board's requests as triples, and the CLI's start-up read
// taken off the front of a log.
#pragma once

#include "boardsim/board.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace clitest {

struct Sent {
    int code;
    int value;
    int index;
    bool operator==(const Sent&) const = default;
};

inline void PrintTo(const Sent& s, std::ostream* os) {
    *os << std::hex << "{0x" << s.code << ", 0x" << s.value << ", 0x" << s.index << "}" << std::dec;
}

inline std::vector<Sent> Requests(const boardsim::Board& board) {
    std::vector<Sent> out;
    for (const auto& e : board.log()) {
        out.push_back({e.request.code, e.request.value, e.request.index});
    }
    return out;
}

// The command's own requests: every run starts as the program does, with the read of port 3.
inline std::vector<Sent> AfterStartUp(const boardsim::Board& board) {
    std::vector<Sent> sent = Requests(board);
    EXPECT_FALSE(sent.empty());
    if (sent.empty()) {
        return sent;
    }
    EXPECT_EQ(sent.front(), (Sent{0x96, 0, 3})) << "the start-up read of port 3";
    sent.erase(sent.begin());
    return sent;
}

// Whether the text is one JSON document, by Python's parser.
bool IsJson(const std::string& text);

} // namespace clitest
