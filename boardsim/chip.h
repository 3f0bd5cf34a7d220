// SPDX-License-Identifier: MIT
// The clock-synthesizer chip: eight registers, the status bits of R0, power and the PLL.
#pragma once

#include "boardsim/board.h"
#include "boardsim/pll.h"

#include <array>
#include <cstdint>
#include <optional>

namespace boardsim {

class Chip {
public:
    using Registers = std::array<std::uint8_t, 8>;

    explicit Chip(const BoardOptions& options);

    // Power-up loads the slot when it is given (its checksum already checked), else the reset
    // defaults. Power-off loses every register.
    void powerUp(const std::optional<Registers>& slot);
    void powerDown();
    bool powered() const { return m_powered; }

    // Register access by sub-address 0x80..0x87; false for any other sub-address.
    std::optional<std::uint8_t> read(std::uint16_t subaddress) const;
    bool write(std::uint16_t subaddress, std::uint8_t value);

    Registers registers() const;           // status bits as the chip drives them
    void setRegisters(const Registers& r); // status bits of R0 ignored
    bool pllLocked() const;                // the lock bit: the loop locked, or Force PLL Lock

    Pll& pll() { return m_pll; }
    const Pll& pll() const { return m_pll; }
    std::optional<double> vcoMhz() const;
    OutputClocks outputs() const;

    static Registers resetDefaults(Part part);

private:
    std::uint8_t statusBits() const;
    bool revisionOne() const;
    void replaceRegisters(const Registers& r);

    std::uint8_t m_revisionBits;
    bool m_modeBit;
    Part m_part;
    bool m_powered = false;
    Registers m_regs{};
    Pll m_pll;
};

} // namespace boardsim
