// SPDX-License-Identifier: MIT
// The board microcontroller's four ports. Port 0 carries the power and I2C switch outputs and
// the supply and STATUS inputs; ports 1 and 2 are plain latches; port 3 holds the address straps.
#pragma once

#include "boardsim/protocol.h"

#include <array>
#include <cstdint>

namespace boardsim {

class Ports {
public:
    Ports(bool powered, bool i2cClosed, std::uint8_t straps);

    // What a read gives: port 0's input bits follow the board, the rest is the latch.
    std::uint8_t read(int port, bool pllLocked) const;
    void write(int port, std::uint8_t value) { m_latch[static_cast<std::size_t>(port)] = value; }

    bool powerOn() const { return (m_latch[0] & kPowerOff) == 0; }
    bool i2cClosed() const { return (m_latch[0] & kI2cClosed) != 0; }
    std::uint8_t straps() const { return static_cast<std::uint8_t>(m_latch[3] >> kStrapShift); }

private:
    std::array<std::uint8_t, kPortCount> m_latch{};
};

} // namespace boardsim
