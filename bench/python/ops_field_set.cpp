// SPDX-License-Identifier: MIT
// One field set of Divider N through ApplyFieldAssignments, timed here, for field_set_bench.py.
// It runs on a board of its own (a second simulated board beside the one the module opened,
// since a board has one owner), addressed as the module addresses its board.
#include "model/bus_addressing.h"
#include "ops/board_link.h"
#include "ops/register_ops.h"

#include <chrono>

namespace {
BoardState g_board;
} // namespace

extern "C" __attribute__((visibility("default"))) int cb_ops_field_set_open(const char* path) {
    g_board.ownConnection = true;
    return ConnectBoard(path, g_board) == ConnectResult::Addressed ? 0 : 1;
}

extern "C" __attribute__((visibility("default"))) long long cb_ops_field_set(unsigned value) {
    const FieldAssignment set{&fields::DividerN, value};
    const auto start = std::chrono::steady_clock::now();
    const ApplyResult r = ApplyFieldAssignments(std::span<const FieldAssignment>(&set, 1), g_board);
    const auto end = std::chrono::steady_clock::now();
    if (r.outcome != ApplyOutcome::Applied) {
        return -1;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
}
