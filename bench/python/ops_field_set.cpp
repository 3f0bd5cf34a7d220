// SPDX-License-Identifier: MIT
// One field set of Divider N through ApplyFieldAssignments, timed here, for field_set_bench.py.
// It runs on the library's connection that clockbench.open() made in the same process: the whole
// image read and write need only the address the library already holds.
#include "ops/register_ops.h"

#include <chrono>

extern "C" __attribute__((visibility("default"))) long long cb_ops_field_set(unsigned value) {
    const FieldAssignment set{&fields::DividerN, value};
    const auto start = std::chrono::steady_clock::now();
    const ApplyResult r = ApplyFieldAssignments(std::span<const FieldAssignment>(&set, 1));
    const auto end = std::chrono::steady_clock::now();
    if (r.outcome != ApplyOutcome::Applied) {
        return -1;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
}
