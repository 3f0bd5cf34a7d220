// SPDX-License-Identifier: MIT
#include "model/register_image.h"

#include "model/eeprom_window.h"

#include <pyxalink/pyxalink.h>

std::uint8_t RegisterImage[8] = {};

const int g_dividerMTable[4] = {1, 2, 4, 8};
const int g_dividerNTable[10] = {1, 2, 3, 4, 8, 10, 16, 20, 32, 40};
const int g_dividerPTable[11] = {1, 2, 4, 5, 8, 10, 16, 20, 32, 40, 80};

namespace {

constexpr Field kFieldTable[] = {
    fields::Inductor,
    fields::Revision,
    fields::Mode,
    fields::PllLock,
    fields::PhaseSelectP1,
    fields::PhaseSelectEnable,
    fields::DividerP1,
    fields::P1BypassPll,
    fields::P1PostDividerEnable,
    fields::PhaseSelectP0,
    fields::ForcePllLock,
    fields::DividerP0,
    fields::P0BypassPll,
    fields::P0PostDividerEnable,
    fields::Output4,
    fields::Output5,
    fields::Output6,
    fields::Output7,
    fields::Output8,
    fields::Output9,
    fields::Output10,
    fields::ChipEnable,
    fields::PllBwSelect,
    fields::Output0,
    fields::Output1,
    fields::Output2,
    fields::Output3,
    fields::DividerN,
    fields::DividerM,
    fields::PllEnable,
};

constexpr std::array<Field, 11> kOutputEnables = {fields::Output0, fields::Output1, fields::Output2,
                                                  fields::Output3, fields::Output4, fields::Output5,
                                                  fields::Output6, fields::Output7, fields::Output8,
                                                  fields::Output9, fields::Output10};

template <std::size_t N> std::optional<int> Lookup(const int (&table)[N], unsigned code) {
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

} // namespace

std::span<const Field> FieldTable() {
    return kFieldTable;
}

const std::array<Field, 11>& OutputEnableFields() {
    return kOutputEnables;
}

unsigned Decode(const Field& field, const std::uint8_t* image) {
    return (static_cast<unsigned>(image[field.reg]) >> field.lowBit) & field.mask();
}

void Encode(const Field& field, unsigned value, std::uint8_t* image) {
    const auto cleared =
        static_cast<unsigned>(image[field.reg]) & ~static_cast<unsigned>(field.byteMask());
    image[field.reg] =
        static_cast<std::uint8_t>(cleared | ((value & field.mask()) << field.lowBit));
}

std::optional<int> DividerM(unsigned code) {
    return Lookup(g_dividerMTable, code);
}
std::optional<int> DividerN(unsigned code) {
    return Lookup(g_dividerNTable, code);
}
std::optional<int> DividerP(unsigned code) {
    return Lookup(g_dividerPTable, code);
}

std::span<const int> DivisorTable(const Field& field) {
    if (field.name == fields::DividerM.name)
        return g_dividerMTable;
    if (field.name == fields::DividerN.name)
        return g_dividerNTable;
    if (field.name == fields::DividerP0.name || field.name == fields::DividerP1.name)
        return g_dividerPTable;
    return {};
}

std::string_view InductorText(unsigned code, bool revisionOne) {
    return (revisionOne ? kInductorTextsRevisionOne : kInductorTexts)[code & 7u];
}

std::string_view InductorName(unsigned code, bool revisionOne) {
    // The words before the first that gives a value: an inductance ("L=5.30nH") or a range.
    const std::string_view text = InductorText(code, revisionOne);
    std::size_t end = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t space = text.find(' ', start);
        if (space == std::string_view::npos)
            space = text.size();
        const std::string_view word = text.substr(start, space - start);
        if (word.find_first_of("=~") != std::string_view::npos)
            break;
        end = space;
        start = space + 1;
    }
    return text.substr(0, end);
}

std::optional<VcoRange> InductorVcoRange(unsigned code, bool revisionOne) {
    code &= 7u;
    if (!revisionOne && kInductorTexts[code] == "Reserved") {
        return std::nullopt;
    }
    return kVcoRanges[code];
}

bool IsRevisionOne(std::uint8_t r0) {
    return (r0 & 0x38) == 0x08;
}

int ReadRegisterImage() {
    const int result = Pyxa_ReadI2C(kRegisterBase, kRegisterCount, RegisterImage);
    BridgeModeCarried();
    return result;
}

int WriteRegisterImage() {
    EnsureChipMode();
    return Pyxa_WriteI2C(kRegisterBase, kRegisterCount, RegisterImage);
}
