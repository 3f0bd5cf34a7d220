// SPDX-License-Identifier: MIT
#include "boardsim/ports.h"

namespace boardsim {

Ports::Ports(bool powered, bool i2cClosed, std::uint8_t straps) {
    // The power bit is inverted: powered with the switch closed gives 0x40, unpowered and open
    // gives 0x02.
    m_latch[0] =
        static_cast<std::uint8_t>((powered ? 0 : kPowerOff) | (i2cClosed ? kI2cClosed : 0));
    m_latch[3] = static_cast<std::uint8_t>((straps & 3) << kStrapShift);
}

std::uint8_t Ports::read(int port, bool pllLocked) const {
    std::uint8_t v = m_latch[static_cast<std::size_t>(port)];
    if (port != 0) {
        return v;
    }
    // Written input bits are dropped: a latch of 0x5C reads 0x60 with the PLL locked.
    v &= static_cast<std::uint8_t>(~(kSupplyBits | kStatusBit));
    if (!powerOn()) {
        v |= kSupplyBits;
    }
    if (pllLocked) {
        v |= kStatusBit;
    }
    return v;
}

} // namespace boardsim
