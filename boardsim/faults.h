// SPDX-License-Identifier: MIT
// The fault plan: which requests fail and whether the chip acknowledges. The board consults it
// once per request, before the firmware sees the request.
#pragma once

#include <cstdint>
#include <set>

namespace boardsim {

class FaultPlan {
public:
    // The k-th request from now fails; k <= 0 clears every planned failure.
    void failRequest(int k);
    // Counts one request; true when it is to fail.
    bool nextRequestFails();

    void setChipNack(bool on) { m_chipNack = on; }
    bool chipNack() const { return m_chipNack; }

private:
    std::uint64_t m_count = 0;
    std::set<std::uint64_t> m_failing; // request numbers, counted from construction
    bool m_chipNack = false;
};

} // namespace boardsim
