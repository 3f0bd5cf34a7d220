// SPDX-License-Identifier: MIT
// The gadget's control channel on standard input: faults and a look at the board, for a test
// program that drives the host side. Every command is answered by zero or more data lines and
// then one line "ok" or "error <reason>". Numbers are hexadecimal unless noted.
//
//   fail N             the N-th request from now fails (decimal; 0 clears)
//   nack on|off        the chip stops or resumes acknowledging
//   unplug | plug      the board leaves the bus (gadget unbound from its controller) or returns
//   clear              empties the request log
//   log                one line per logged request:
//                        entry CODE VALUE INDEX LENGTH STATUS [REPLY BYTES...]
//   regs               "regs" and the eight register bytes
//   setregs B0 .. B7   sets the registers (status bits of R0 stay the chip's)
//   port N             "port" and the value a read of port N gives
//   setport N V        sets port N as a write would
//   eeprom ADDR LEN    "eeprom" and LEN (decimal) bytes from ADDR
//   seteeprom ADDR B.. writes bytes into the EEPROM
//   mode               "mode" and the firmware's current mode byte
//   usb                "usb bound=0|1 answered=N stalled=N udc=NAME"
//   quit               ends the gadget
#pragma once

#include "boardsim/board.h"
#include "tools/usb_gadget/ffs_gadget.h"

#include <string>

namespace usbgadget {

// Runs one line and returns its answer, every line ending in '\n'. `quit` is set by "quit".
std::string runControlLine(boardsim::Board& board, const FfsGadget& gadget, const std::string& line,
                           bool& quit);

} // namespace usbgadget
