// SPDX-License-Identifier: MIT
#include "boardsim/chip.h"

#include "boardsim/protocol.h"

namespace boardsim {

namespace {
// Models the chip as eight stored bytes, with the status bits of R0 kept out of storage and worked
// out at each read. Every path that stores R0 clears bits 7:3, and registers() puts in the current
// lock, mode and revision bits, so they cannot go stale. read() goes through registers() for that
// reason.
constexpr std::uint8_t kStatusMask = 0xF8; // R0 bits 7:3: PLL Lock, Mode, Revision
constexpr std::uint8_t kPllLockBit = 0x80;
constexpr std::uint8_t kModeBit = 0x40;
constexpr int kRevisionShift = 3;
constexpr std::uint8_t kForcePllLock = 0x20; // R3 bit 5
constexpr std::uint8_t kPllEnable = 0x80;    // R7 bit 7
} // namespace

// Only the low three bits of the revision count: 1 becomes 0x08 and 9 gives the same.
Chip::Chip(int revision, Part part)
    : m_revisionBits(static_cast<std::uint8_t>((revision & 7) << kRevisionShift)),
      // The Mode bit tells the two parts apart only in revision 1.
      m_modeBit((revision & 7) == 1 && part == Part::QLK4402), m_part(part) {}

Chip::Registers Chip::resetDefaults(Part part) {
    // PLL on with M = 1, N = 10, both post-dividers at /4, every output on, internal filter.
    Registers r{0x00, 0x00, 0x22, 0x00, 0x22, 0xFF, 0xF0, 0x85};
    if (part == Part::QLK2280) {
        r[2] = 0x30;
        r[4] = 0x30;
    }
    return r;
}

// Storing through setRegisters() drops any status bits the slot holds.
void Chip::powerUp(const std::optional<Registers>& slot) {
    m_powered = true;
    setRegisters(slot ? *slot : resetDefaults(m_part));
}

void Chip::powerDown() {
    m_powered = false;
    m_regs.fill(0);
}

// A locked QLK4402 of revision 1 gives 0x80 | 0x40 | 0x08 = 0xC8.
std::uint8_t Chip::statusBits() const {
    return static_cast<std::uint8_t>((pllLocked() ? kPllLockBit : 0) | (m_modeBit ? kModeBit : 0) |
                                     m_revisionBits);
}

// Lock follows from power and two register bits, with no settling time. The default R7 of 0x85 has
// bit 7 set, so a default power-up is locked at once.
bool Chip::pllLocked() const {
    return m_powered && ((m_regs[7] & kPllEnable) != 0 || (m_regs[3] & kForcePllLock) != 0);
}

Chip::Registers Chip::registers() const {
    Registers r = m_regs;
    r[0] = static_cast<std::uint8_t>((r[0] & ~kStatusMask) | statusBits());
    return r;
}

void Chip::setRegisters(const Registers& r) {
    m_regs = r;
    m_regs[0] &= static_cast<std::uint8_t>(~kStatusMask);
}

std::optional<std::uint8_t> Chip::read(std::uint16_t subaddress) const {
    if (subaddress < kFirstRegister || subaddress >= kFirstRegister + kRegisterCount) {
        return std::nullopt;
    }
    return registers()[subaddress - kFirstRegister];
}

bool Chip::write(std::uint16_t subaddress, std::uint8_t value) {
    if (subaddress < kFirstRegister || subaddress >= kFirstRegister + kRegisterCount) {
        return false;
    }
    std::size_t n = subaddress - kFirstRegister;
    // Writing 0xFF to R0 stores 0x07.
    m_regs[n] = n == 0 ? static_cast<std::uint8_t>(value & ~kStatusMask) : value;
    return true;
}

} // namespace boardsim
