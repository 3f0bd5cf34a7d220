// SPDX-License-Identifier: MIT
// The bridge firmware's side of a vendor request: what the board answers on endpoint 0.
#pragma once

#include "boardsim/board.h"

#include <linux/usb/ch9.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace usbgadget {

// Hands one device-to-host vendor request to the board, the same board the socket server
// serves. A request the board does not complete gives nullopt, which the gadget turns into a
// stall so that the host sees the transfer fail.
std::optional<std::vector<std::uint8_t>> answerBoardRequest(boardsim::Board& board,
                                                            const usb_ctrlrequest& setup);

} // namespace usbgadget
