// SPDX-License-Identifier: MIT
#include "bridge/connection.h"

#include <cstring>

namespace pyxa {

Connection& connection() noexcept {
    static Connection state;
    return state;
}

bool transact(RequestKind kind, std::uint16_t value, std::uint16_t index,
              std::uint8_t* reply) noexcept {
    Connection& c = connection();
    if (!c.device)
        return false;
    const BridgeRequest request{kind.code, 0, value, index};
    // Zeroed, so a transport that fills less than it reports can never hand back stale memory.
    std::uint8_t buffer[kMaxReply] = {};
    long got = c.device->transfer(request, kind.replyLength, buffer);
    if (got != kind.replyLength)
        return false;
    if (reply && kind.replyLength > 0)
        std::memcpy(reply, buffer, kind.replyLength);
    return true;
}

} // namespace pyxa
