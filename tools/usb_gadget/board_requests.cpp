// SPDX-License-Identifier: MIT
#include "tools/usb_gadget/board_requests.h"

#include <endian.h>

namespace usbgadget {

std::optional<std::vector<std::uint8_t>> answerBoardRequest(boardsim::Board& board,
                                                            const usb_ctrlrequest& setup) {
    boardsim::Request request;
    request.code = setup.bRequest;
    request.value = le16toh(setup.wValue);
    request.index = le16toh(setup.wIndex);
    request.length = le16toh(setup.wLength);
    // The same bound the socket frame has; nothing longer is ever asked of the bridge.
    if (request.length > boardsim::kMaxReply)
        return std::nullopt;
    std::vector<std::uint8_t> reply;
    if (board.handle(request, reply) != boardsim::Status::Ok || reply.size() != request.length)
        return std::nullopt;
    return reply;
}

} // namespace usbgadget
