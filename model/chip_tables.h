// SPDX-License-Identifier: MIT
// The chip's own tables: where each field lies in R0..R7, the divisor of every divider code, the
// inductor texts and the VCO range each inductor can lock at. Only the standard library, so that
// the simulated board reads the same copy as the program and its planner.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// One field of R0..R7.
struct Field {
    std::string_view name; // the label the register breakdown page shows
    int reg;               // 0..7
    int lowBit;
    int width;

    constexpr unsigned mask() const { return (1u << width) - 1u; }
    constexpr std::uint8_t byteMask() const { return static_cast<std::uint8_t>(mask() << lowBit); }
    // (byte >> lowBit) & mask, unsigned.
    constexpr unsigned valueIn(const std::uint8_t* image) const {
        return (static_cast<unsigned>(image[reg]) >> lowBit) & mask();
    }
};

// The status fields (PLL Lock, Revision, Mode, R0 bits 7:3): read-only on the chip, never
// written back.
constexpr bool IsStatusField(const Field& field) {
    return field.reg == 0 && field.lowBit >= 3;
}

namespace fields {
inline constexpr Field Inductor{"Inductor", 0, 0, 3};
inline constexpr Field Revision{"Revision", 0, 3, 3};
inline constexpr Field Mode{"Mode", 0, 6, 1};
inline constexpr Field PllLock{"PLL Lock", 0, 7, 1};
inline constexpr Field PhaseSelectP1{"Phase Select P1", 1, 0, 5};
inline constexpr Field PhaseSelectEnable{"Phase Select Enable", 1, 5, 1};
inline constexpr Field DividerP1{"Divider P1", 2, 0, 4};
inline constexpr Field P1BypassPll{"P1 Bypass PLL", 2, 4, 1};
inline constexpr Field P1PostDividerEnable{"P1 Post Divider Enable", 2, 5, 1};
inline constexpr Field PhaseSelectP0{"Phase Select P0", 3, 0, 5};
inline constexpr Field ForcePllLock{"Force PLL Lock", 3, 5, 1};
inline constexpr Field DividerP0{"Divider P0", 4, 0, 4};
inline constexpr Field P0BypassPll{"P0 Bypass PLL", 4, 4, 1};
inline constexpr Field P0PostDividerEnable{"P0 Post Divider Enable", 4, 5, 1};
inline constexpr Field Output4{"YP/YN [4]", 5, 0, 1};
inline constexpr Field Output5{"YP/YN [5]", 5, 1, 1};
inline constexpr Field Output6{"YP/YN [6]", 5, 2, 1};
inline constexpr Field Output7{"YP/YN [7]", 5, 3, 1};
inline constexpr Field Output8{"YP/YN [8]", 5, 4, 1};
inline constexpr Field Output9{"YP/YN [9]", 5, 5, 1};
inline constexpr Field Output10{"YP/YN [10]", 5, 6, 1};
inline constexpr Field ChipEnable{"Chip Enable", 5, 7, 1};
inline constexpr Field PllBwSelect{"PLL BW Select", 6, 0, 4};
inline constexpr Field Output0{"YP/YN [0]", 6, 4, 1};
inline constexpr Field Output1{"YP/YN [1]", 6, 5, 1};
inline constexpr Field Output2{"YP/YN [2]", 6, 6, 1};
inline constexpr Field Output3{"YP/YN [3]", 6, 7, 1};
inline constexpr Field DividerN{"Divider N", 7, 0, 4};
inline constexpr Field DividerM{"Divider M", 7, 4, 2};
inline constexpr Field PllEnable{"PLL Enable", 7, 7, 1};
} // namespace fields

// The eleven output-enable fields, index = output pair 0..10.
inline constexpr std::array<Field, 11> kOutputEnableFields = {
    fields::Output0, fields::Output1, fields::Output2, fields::Output3,
    fields::Output4, fields::Output5, fields::Output6, fields::Output7,
    fields::Output8, fields::Output9, fields::Output10};

// Divisors per divider code.
inline constexpr int g_dividerMTable[4] = {1, 2, 4, 8};
inline constexpr int g_dividerNTable[10] = {1, 2, 3, 4, 8, 10, 16, 20, 32, 40};
inline constexpr int g_dividerPTable[11] = {1, 2, 4, 5, 8, 10, 16, 20, 32, 40, 80};

// The VCO frequencies an inductor can lock at, in MHz, inclusive.
struct VcoRange {
    int lowMhz = 0;
    int highMhz = 0;

    bool operator==(const VcoRange&) const = default;
};

namespace detail {

template <std::size_t N> constexpr std::optional<int> Lookup(const int (&table)[N], unsigned code) {
    if (code >= N) {
        return std::nullopt;
    }
    return table[code];
}

constexpr std::string_view kInductorTexts[8] = {
    "Aluminum inductor A L=5.30nH",
    "Aluminum inductor B L=5.83nH",
    "Reserved",
    "Aluminum inductor C L=4.77nH",
    "Copper inductor A L=5.30nH",
    "Copper inductor B L=5.83nH",
    "Reserved",
    "Copper inductor C L=4.77nH",
};

constexpr std::string_view kInductorTextsRevisionOne[8] = {
    "Aluminum inductor 0 2.30~2.51 GHz",
    "Aluminum inductor 1 2.37~2.58 GHz",
    "Reserved",
    "Aluminum inductor 3 2.44~2.65 GHz",
    "Copper inductor 4 2.30~2.51 Ghz",
    "Copper inductor 5 2.55~2.76 Ghz",
    "Copper inductor 6 2.30~2.51 Ghz",
    "Copper inductor 7 2.44~2.65 Ghz",
};

constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// "2.30" at text[i..] as MHz (GHz with up to three decimals); i moves past it.
constexpr std::optional<int> GigahertzAsMegahertz(std::string_view text, std::size_t& i) {
    int mhz = 0;
    int decimals = 0;
    bool point = false;
    bool digit = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (!IsDigit(c)) {
            break;
        }
        if (point && ++decimals > 3) {
            return std::nullopt;
        }
        mhz = mhz * 10 + (c - '0');
        digit = true;
    }
    if (!digit) {
        return std::nullopt;
    }
    for (; decimals < 3; ++decimals) {
        mhz *= 10;
    }
    return mhz;
}

// The range in an inductor text: "<low>~<high> GHz" at its end ("Ghz" in some of them).
constexpr std::optional<VcoRange> RangeInText(std::string_view text) {
    const std::size_t tilde = text.find('~');
    if (tilde == std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t i = text.rfind(' ', tilde);
    i = i == std::string_view::npos ? 0 : i + 1;
    const std::optional<int> low = GigahertzAsMegahertz(text, i);
    if (!low || i != tilde) {
        return std::nullopt;
    }
    ++i;
    const std::optional<int> high = GigahertzAsMegahertz(text, i);
    const std::string_view unit = text.substr(i);
    const bool gigahertz = unit.size() == 4 && unit[0] == ' ' && unit[1] == 'G' &&
                           (unit[2] == 'H' || unit[2] == 'h') && unit[3] == 'z';
    if (!high || !gigahertz || *high <= *low) {
        return std::nullopt;
    }
    return VcoRange{*low, *high};
}

constexpr auto kVcoRanges = [] {
    std::array<std::optional<VcoRange>, 8> ranges{};
    for (std::size_t code = 0; code < ranges.size(); ++code) {
        ranges[code] = RangeInText(kInductorTextsRevisionOne[code]);
    }
    return ranges;
}();

// Every revision-one text but the reserved one states a range this reads.
static_assert([] {
    for (std::size_t code = 0; code < kVcoRanges.size(); ++code) {
        if (kVcoRanges[code].has_value() == (kInductorTextsRevisionOne[code] == "Reserved")) {
            return false;
        }
    }
    return true;
}());

} // namespace detail

// Codes without a table entry give no divisor, so nothing ever indexes past a table.
constexpr std::optional<int> DividerM(unsigned code) {
    return detail::Lookup(g_dividerMTable, code);
}
constexpr std::optional<int> DividerN(unsigned code) {
    return detail::Lookup(g_dividerNTable, code);
}
constexpr std::optional<int> DividerP(unsigned code) {
    return detail::Lookup(g_dividerPTable, code);
}

// The text of an inductor code (0..7; other values use their low three bits).
constexpr std::string_view InductorText(unsigned code, bool revisionOne) {
    return (revisionOne ? detail::kInductorTextsRevisionOne : detail::kInductorTexts)[code & 7u];
}

// The range the code's revision-one text states ("2.30~2.51 GHz"); none for a reserved code.
// The other revisions' texts give only inductances: the same code's range is assumed there,
// unless that column reserves the code. The planner, the page's VCO warning and the simulated
// board's PLL all take it from here.
constexpr std::optional<VcoRange> InductorVcoRange(unsigned code, bool revisionOne) {
    code &= 7u;
    if (!revisionOne && detail::kInductorTexts[code] == "Reserved") {
        return std::nullopt;
    }
    return detail::kVcoRanges[code];
}
