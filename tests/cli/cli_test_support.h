// SPDX-License-Identifier: MIT
// What the command-line tests share: the board's requests as triples (tests/support), and the
// CLI's start-up read taken off the front of a log.
#pragma once

#include "boardsim/board.h"
#include "tests/support/sim/request_log.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace clitest {

using testsupport::AddRead;
using testsupport::AddWrite;
using testsupport::Requests;
using testsupport::Sent;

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
