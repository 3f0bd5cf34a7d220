// SPDX-License-Identifier: MIT
#include "boardsim/chip.h"

#include "boardsim/protocol.h"
#include "model/chip_tables.h"

namespace boardsim {

namespace {
// Holds the chip's register bytes and works out the status bits of R0 each time they are read, so
// the stored R0 keeps bits 7:3 at zero. Register loads and bus writes both end in
// replaceRegisters(), which gives the PLL the old and new values. Lock, frequency and outputs come
// from the PLL, gated by the power flag.
constexpr std::uint8_t kStatusMask = 0xF8; // R0 bits 7:3: PLL Lock, Mode, Revision
constexpr std::uint8_t kPllLockBit = 0x80;
constexpr std::uint8_t kModeBit = 0x40;
constexpr int kRevisionShift = 3;
} // namespace

Chip::Chip(const BoardOptions& options)
    : m_revisionBits(static_cast<std::uint8_t>((options.revision & 7) << kRevisionShift)),
      // The Mode bit tells the two parts apart only in revision 1.
      m_modeBit((options.revision & 7) == 1 && options.part == Part::QLK4402), m_part(options.part),
      m_pll(options) {}

Chip::Registers Chip::resetDefaults(Part part) {
    // PLL on with M = 1, N = 10, both post-dividers at /4, every output on, internal filter.
    Registers r{0x00, 0x00, 0x22, 0x00, 0x22, 0xFF, 0xF0, 0x85};
    if (part == Part::QLK2280) {
        r[2] = 0x30;
        r[4] = 0x30;
    }
    return r;
}

// The PLL restarts last, with the loaded registers already in place.
void Chip::powerUp(const std::optional<Registers>& slot) {
    m_powered = true;
    setRegisters(slot ? *slot : resetDefaults(m_part));
    m_pll.restart();
}

// The PLL is not told of the zeroed registers; the next powerUp() reports the change from zero and
// then restarts it.
void Chip::powerDown() {
    m_powered = false;
    m_regs.fill(0);
}

std::uint8_t Chip::statusBits() const {
    return static_cast<std::uint8_t>((pllLocked() ? kPllLockBit : 0) | (m_modeBit ? kModeBit : 0) |
                                     m_revisionBits);
}

bool Chip::pllLocked() const {
    return m_powered && (fields::ForcePllLock.valueIn(m_regs.data()) != 0 ||
                         m_pll.locked(m_regs, revisionOne()));
}

bool Chip::revisionOne() const {
    return m_revisionBits >> kRevisionShift == 1;
}

std::optional<double> Chip::vcoMhz() const {
    return m_powered ? m_pll.vcoMhz(m_regs) : std::nullopt;
}

OutputClocks Chip::outputs() const {
    if (!m_powered) {
        OutputClocks off{};
        off.fill({std::nullopt, "board power off"});
        return off;
    }
    // Passes the loop's own answer, not pllLocked(), which Force PLL Lock can override.
    return m_pll.outputs(m_regs, m_pll.locked(m_regs, revisionOne()));
}

Chip::Registers Chip::registers() const {
    Registers r = m_regs;
    // With 0x05 stored, the PLL locked, the Mode bit set and revision 1, this gives 0x80 | 0x40 |
    // 0x08 | 0x05 = 0xCD.
    r[0] = static_cast<std::uint8_t>((r[0] & ~kStatusMask) | statusBits());
    return r;
}

void Chip::setRegisters(const Registers& r) {
    Registers next = r;
    next[0] &= static_cast<std::uint8_t>(~kStatusMask);
    replaceRegisters(next);
}

void Chip::replaceRegisters(const Registers& r) {
    const Registers before = m_regs;
    m_regs = r;
    m_pll.registersChanged(before, m_regs);
}

std::optional<std::uint8_t> Chip::read(std::uint16_t subaddress) const {
    if (subaddress < kFirstRegister || subaddress >= kFirstRegister + kRegisterCount) {
        return std::nullopt;
    }
    // Goes through registers() so that R0 carries the current status bits.
    return registers()[subaddress - kFirstRegister];
}

bool Chip::write(std::uint16_t subaddress, std::uint8_t value) {
    if (subaddress < kFirstRegister || subaddress >= kFirstRegister + kRegisterCount) {
        return false;
    }
    std::size_t n = subaddress - kFirstRegister;
    Registers next = m_regs;
    // Writing 0xFF to R0 stores 0x07; the other registers take the value whole.
    next[n] = n == 0 ? static_cast<std::uint8_t>(value & ~kStatusMask) : value;
    replaceRegisters(next);
    return true;
}

} // namespace boardsim
