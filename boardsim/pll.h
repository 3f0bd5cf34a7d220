// SPDX-License-Identifier: MIT
// The chip's clock path: the input clock, the PLL that locks only where its VCO can, and what the
// eleven outputs drive. The bit positions, divisors and VCO ranges are the chip's own tables,
// the same copy the program's planner reads.
#pragma once

#include "boardsim/board.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace boardsim {

class Pll {
public:
    using Registers = std::array<std::uint8_t, 8>;

    explicit Pll(const BoardOptions& options);

    // none: no clock model (the loop locks whenever it is enabled, at once).
    std::optional<std::int64_t> input() const { return m_inputHz; }
    void setInput(std::int64_t hz);
    void setLockLoss(bool on);

    // A new M, N, inductor or PLL Enable starts the acquisition again; other bits do not.
    void registersChanged(const Registers& before, const Registers& after);
    void restart(); // power-up

    // The loop itself, Force PLL Lock aside.
    bool locked(const Registers& r, bool revisionOne) const;
    std::optional<double> vcoMhz(const Registers& r) const;
    // With the chip powered; `locked` as locked() gives it.
    OutputClocks outputs(const Registers& r, bool locked) const;

private:
    std::chrono::steady_clock::time_point now() const;

    std::optional<std::int64_t> m_inputHz;
    std::chrono::nanoseconds m_lockTime;
    std::function<std::chrono::steady_clock::time_point()> m_clock;
    std::chrono::steady_clock::time_point m_acquiringSince;
    bool m_lockLoss = false;
};

// "125", "12.5", "0": MHz with at most six decimals (1 Hz), 0 to kMaxInputMhz; none otherwise.
constexpr std::int64_t kMaxInputMhz = 100'000;
std::optional<std::int64_t> hertzFromMegahertzText(std::string_view text);
// As short as it goes exactly: 125000000 Hz -> "125", 12500000 -> "12.5".
std::string megahertzText(std::int64_t hz);
// The shortest text that reads back as the same double.
std::string megahertzText(double mhz);

} // namespace boardsim
