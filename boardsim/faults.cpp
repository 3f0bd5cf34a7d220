// SPDX-License-Identifier: MIT
#include "boardsim/faults.h"

namespace boardsim {

void FaultPlan::failRequest(int k) {
    if (k <= 0) {
        m_failing.clear();
        return;
    }
    // Stored as an absolute request number: after 5 requests, k = 2 marks number 7, and a repeat
    // changes nothing.
    m_failing.insert(m_count + static_cast<std::uint64_t>(k));
}

bool FaultPlan::nextRequestFails() {
    ++m_count;
    return m_failing.erase(m_count) > 0;
}

} // namespace boardsim
