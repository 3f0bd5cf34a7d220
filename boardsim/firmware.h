// SPDX-License-Identifier: MIT
// The bridge firmware: decodes each vendor request, keeps the mode byte and the word-transfer
// address between requests, and turns requests into bus transfers and port accesses.
#pragma once

#include "boardsim/board.h"
#include "boardsim/protocol.h"
#include "boardsim/timing.h"

#include <cstdint>
#include <vector>

namespace boardsim {

// What the firmware reaches on the board.
class BoardTargets {
public:
    virtual ~BoardTargets() = default;
    // Sub-address bytes the device at `device` takes (1 or 2); 0 when nothing acknowledges it.
    virtual int addressBytes(std::uint8_t device) const = 0;
    // `count` consecutive bytes from `subaddress`; false (nothing moved) when the device does
    // not acknowledge all of them.
    virtual bool busRead(std::uint8_t device, std::uint16_t subaddress, std::uint8_t* out,
                         std::size_t count) = 0;
    virtual bool busWrite(std::uint8_t device, std::uint16_t subaddress, const std::uint8_t* data,
                          std::size_t count) = 0;
    virtual std::uint8_t readPort(int port) const = 0;
    virtual void writePort(int port, std::uint8_t value) = 0;
};

class Firmware {
public:
    explicit Firmware(BoardTargets& targets) : m_targets(targets) {}

    // On Ok, `reply` holds exactly request.length bytes; otherwise it is empty. `bus` tells what
    // went out on the I2C bus for it (nothing for port and bookkeeping requests).
    Status execute(const Request& request, std::vector<std::uint8_t>& reply, BusTransfer& bus);
    std::uint8_t mode() const { return m_mode; }

private:
    Status read(std::uint8_t device, std::uint16_t index, std::uint8_t* out, std::size_t count,
                BusTransfer& bus);
    Status write(std::uint8_t device, std::uint16_t index, const std::uint8_t* data,
                 std::size_t count, BusTransfer& bus);
    BusTransfer transfer(bool read, std::size_t count) const;
    bool widthMatches(std::uint8_t device) const;
    std::uint16_t subaddress(std::uint16_t index) const;

    BoardTargets& m_targets;
    std::uint8_t m_mode = kResetMode;
    std::uint8_t m_wordDevice = 0; // from the last 0x9A, for the 0x99 writes after it
};

} // namespace boardsim
