// SPDX-License-Identifier: MIT
// The board's request log as plain (code, value, index) triples, for comparing with tables
// of what the pages, the command line and Python must send.
#pragma once

#include "boardsim/board.h"

#include <ostream>
#include <vector>

namespace testsupport {

struct Sent {
    int code;
    int value;
    int index;
    bool operator==(const Sent&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << std::hex << "{0x" << s.code << ", 0x" << s.value << ", 0x" << s.index << "}"
              << std::dec;
}

inline std::vector<Sent> Requests(const boardsim::Board& board) {
    std::vector<Sent> out;
    for (const auto& e : board.log()) {
        out.push_back({e.request.code, e.request.value, e.request.index});
    }
    return out;
}

inline int Writes(const boardsim::Board& board) {
    int n = 0;
    for (const auto& e : board.log()) {
        n += e.request.code == 0x93 || e.request.code == 0x99 ? 1 : 0;
    }
    return n;
}

// Builders for the expected streams, written as the sequences are stated.
inline void AddRead(std::vector<Sent>& s, int address, int mode, int sub, int count = 1) {
    for (int i = 0; i < count; ++i) {
        s.push_back({0x92, address << 8 | mode, sub + i});
    }
}

template <class Bytes> void AddWrite(std::vector<Sent>& s, int address, int sub, const Bytes& b) {
    int i = 0;
    for (auto byte : b) {
        s.push_back({0x93, address << 8 | static_cast<int>(byte), sub + i++});
    }
}

} // namespace testsupport
