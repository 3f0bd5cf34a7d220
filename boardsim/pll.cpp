// SPDX-License-Identifier: MIT
#include "boardsim/pll.h"

#include "model/chip_tables.h"

#include <charconv>

namespace boardsim {

namespace {

// Models the chip's clock path from register images passed in by the caller; the object itself
// keeps only the input frequency, the lock-loss switch and the moment the current acquisition
// began. Changes to the input or to the loop's register bits move that moment forward, and
// locked() compares it with the lock time whenever it is asked, so no timer runs. Its result is
// then handed to outputs(), which works out a frequency or a reason for silence per output. The
// text helpers at the end convert between whole hertz and megahertz without rounding.
constexpr std::int64_t kHzPerMhz = 1'000'000;

// The bits whose change makes the loop lose lock and acquire it anew.
unsigned loopSetting(const Pll::Registers& r) {
    // Packed into one number so that a single comparison covers all four fields.
    return fields::PllEnable.valueIn(r.data()) << 12 | fields::DividerM.valueIn(r.data()) << 8 |
           fields::DividerN.valueIn(r.data()) << 4 | fields::Inductor.valueIn(r.data());
}

struct PostDivider {
    Field divider;
    Field bypass;
    Field enable;
    std::string_view pll;      // source texts
    std::string_view bypassed; //
    std::string_view disabled; //
    std::string_view noDivisor;
};

// P0 drives outputs 0 to 4, P1 outputs 5 to 9; output 10 takes the input through its own bypass.
constexpr PostDivider kP0{fields::DividerP0,
                          fields::P0BypassPll,
                          fields::P0PostDividerEnable,
                          "PLL through P0",
                          "input through the P0 bypass",
                          "P0 post divider disabled",
                          "no divisor for the Divider P0 code"};
constexpr PostDivider kP1{fields::DividerP1,
                          fields::P1BypassPll,
                          fields::P1PostDividerEnable,
                          "PLL through P1",
                          "input through the P1 bypass",
                          "P1 post divider disabled",
                          "no divisor for the Divider P1 code"};

// Null marks output 10, which has no post divider; callers must test for it before using the
// result.
const PostDivider* postDividerOf(std::size_t output) {
    return output < 5 ? &kP0 : output < 10 ? &kP1 : nullptr;
}

} // namespace

Pll::Pll(const BoardOptions& options)
    : m_inputHz(options.inputHz), m_lockTime(options.lockTime), m_clock(options.clock) {
    // Acquisition counts from construction, so a nonzero lock time also applies to the first lock.
    m_acquiringSince = now();
}

std::chrono::steady_clock::time_point Pll::now() const {
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void Pll::setInput(std::int64_t hz) {
    if (m_inputHz != hz) {
        m_inputHz = hz;
        restart();
    }
}

void Pll::setLockLoss(bool on) {
    // Only the change from on to off restarts acquisition; switching off what is already off keeps
    // the lock.
    if (m_lockLoss && !on) {
        restart();
    }
    m_lockLoss = on;
}

void Pll::registersChanged(const Registers& before, const Registers& after) {
    if (loopSetting(before) != loopSetting(after)) {
        restart();
    }
}

void Pll::restart() {
    m_acquiringSince = now();
}

// Gives the frequency the settings ask for, whether or not the loop can lock there: 25 MHz with N
// = 100 and M = 1 gives 2 x 25 x 100 / 1 = 5000.
std::optional<double> Pll::vcoMhz(const Registers& r) const {
    const std::optional<int> m = DividerM(fields::DividerM.valueIn(r.data()));
    const std::optional<int> n = DividerN(fields::DividerN.valueIn(r.data()));
    if (fields::PllEnable.valueIn(r.data()) == 0 || !m || !n || !m_inputHz || *m_inputHz <= 0) {
        return std::nullopt;
    }
    return 2.0 * static_cast<double>(*m_inputHz) * *n / (static_cast<double>(*m) * kHzPerMhz);
}

bool Pll::locked(const Registers& r, bool revisionOne) const {
    if (fields::PllEnable.valueIn(r.data()) == 0 || m_lockLoss) {
        return false;
    }
    // Without a clock model the divisors, VCO range and lock time are not looked at; PLL Enable
    // and lock loss still count, being tested above.
    if (!m_inputHz) {
        return true;
    }
    const std::optional<int> m = DividerM(fields::DividerM.valueIn(r.data()));
    const std::optional<int> n = DividerN(fields::DividerN.valueIn(r.data()));
    const std::optional<VcoRange> range =
        InductorVcoRange(fields::Inductor.valueIn(r.data()), revisionOne);
    if (*m_inputHz <= 0 || !m || !n || !range) {
        return false;
    }
    // 2 x Fin x N / M against the edges, in whole hertz: an edge holds to the last digit.
    const std::int64_t vcoTimesM = 2 * *m_inputHz * *n;
    // M multiplies the edges instead of dividing the frequency, which could drop a remainder. Both
    // edges are inside: 25 MHz, N = 98, M = 1 gives 4,900,000,000 on each side of a 4900 MHz edge.
    const std::int64_t low = std::int64_t{range->lowMhz} * kHzPerMhz * *m;
    const std::int64_t high = std::int64_t{range->highMhz} * kHzPerMhz * *m;
    return vcoTimesM >= low && vcoTimesM <= high && now() - m_acquiringSince >= m_lockTime;
}

OutputClocks Pll::outputs(const Registers& r, bool locked) const {
    OutputClocks out{};
    const std::uint8_t* image = r.data();
    for (std::size_t i = 0; i < out.size(); ++i) {
        const PostDivider* post = postDividerOf(i);
        // The first test that matches names the source, so the order matters: the bypass comes
        // before the post divider and lock tests because a bypassed output needs neither. The
        // input test also shields the divisor lookups below, since locked() can be true with no
        // input and unchecked divisors.
        if (fields::ChipEnable.valueIn(image) == 0) {
            out[i].source = "chip disabled";
        } else if (kOutputEnableFields[i].valueIn(image) == 0) {
            out[i].source = "output disabled";
        } else if (!m_inputHz || *m_inputHz <= 0) {
            out[i].source = "no input clock";
        } else if (!post) {
            out[i] = {static_cast<double>(*m_inputHz) / kHzPerMhz, "input through the bypass"};
        } else if (post->bypass.valueIn(image) == 1) {
            out[i] = {static_cast<double>(*m_inputHz) / kHzPerMhz, post->bypassed};
        } else if (post->enable.valueIn(image) == 0) {
            out[i].source = post->disabled;
        } else if (!locked) {
            out[i].source = "PLL not locked";
        } else if (const std::optional<int> p = DividerP(post->divider.valueIn(image)); !p) {
            out[i].source = post->noDivisor;
        } else {
            // Locked, so M and N name divisors.
            const int m = *DividerM(fields::DividerM.valueIn(image));
            const int n = *DividerN(fields::DividerN.valueIn(image));
            // This is the VCO divided by 2P, the VCO's factor of two cancelling out: 25 MHz, N =
            // 100, M = 1, P = 5 gives 500 MHz.
            out[i] = {static_cast<double>(*m_inputHz) * n /
                          (static_cast<double>(m) * *p * kHzPerMhz),
                      post->pll};
        }
    }
    return out;
}

// "12.5" runs 1,000,000, then 12,000,000, then adds 5 x 100,000 for 12,500,000. ".5" and "5."
// pass, a lone "." does not.
std::optional<std::int64_t> hertzFromMegahertzText(std::string_view text) {
    std::int64_t hz = 0;
    std::int64_t unit = kHzPerMhz; // what the next digit after the point is worth
    bool point = false;
    bool digit = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        digit = true;
        if (!point) {
            hz = hz * 10 + (c - '0') * kHzPerMhz;
            // Checked at every digit so that a long number cannot overflow.
            if (hz > kMaxInputMhz * kHzPerMhz) {
                return std::nullopt;
            }
        } else if ((unit /= 10) == 0) {
            return std::nullopt; // finer than 1 Hz
        } else {
            hz += (c - '0') * unit;
        }
    }
    // Tested again because decimals can pass the limit, as in "100000.5".
    if (!digit || hz > kMaxInputMhz * kHzPerMhz) {
        return std::nullopt;
    }
    return hz;
}

std::string megahertzText(std::int64_t hz) {
    std::string text = std::to_string(hz / kHzPerMhz);
    // The added million keeps leading zeros: 1,050,000 Hz leaves 50,000, which becomes "1050000",
    // then "050000", and trims to "05" for "1.05".
    std::string decimals = std::to_string(kHzPerMhz + hz % kHzPerMhz).substr(1);
    while (!decimals.empty() && decimals.back() == '0') {
        decimals.pop_back();
    }
    return decimals.empty() ? text : text + "." + decimals;
}

std::string megahertzText(double mhz) {
    char buf[32];
    // to_chars writes no terminating null, so the string is built from the end pointer.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, mhz);
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

} // namespace boardsim
