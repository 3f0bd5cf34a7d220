// SPDX-License-Identifier: MIT
// The host copy of the chip's eight configuration registers and the meaning of their bits.
// Every page and dialog decodes and encodes through the field table here, never with shifts of
// its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// R0..R7, read and written whole at I2C sub-address 0x80.
extern std::uint8_t RegisterImage[8];

constexpr int kRegisterBase = 0x80;
constexpr int kRegisterCount = 8;

struct Field {
    std::string_view name; // the label the register breakdown page shows
    int reg;               // 0..7
    int lowBit;
    int width;

    constexpr unsigned mask() const { return (1u << width) - 1u; }
    constexpr std::uint8_t byteMask() const { return static_cast<std::uint8_t>(mask() << lowBit); }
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

// Every field, in register and bit order.
std::span<const Field> FieldTable();

// The eleven output-enable fields, index = output pair 0..10.
const std::array<Field, 11>& OutputEnableFields();

// (byte >> lowBit) & mask, unsigned.
unsigned Decode(const Field& field, const std::uint8_t* image = RegisterImage);
// Only the field's bits change; a 1-bit field takes bit 0 of the value.
void Encode(const Field& field, unsigned value, std::uint8_t* image = RegisterImage);

// Divisors per divider code.
extern const int g_dividerMTable[4];
extern const int g_dividerNTable[10];
extern const int g_dividerPTable[11];

// Codes without a table entry give no divisor, so nothing ever indexes past a table.
std::optional<int> DividerM(unsigned code);
std::optional<int> DividerN(unsigned code);
std::optional<int> DividerP(unsigned code);

// The divisor table of a divider field (Divider M, N, P0, P1), index = code; empty for any
// other field.
std::span<const int> DivisorTable(const Field& field);

// The text of an inductor code (0..7; other values use their low three bits).
std::string_view InductorText(unsigned code, bool revisionOne);
// The inductor the text names, without its value: "Aluminum inductor A", "Copper inductor 4".
std::string_view InductorName(unsigned code, bool revisionOne);

// The VCO frequencies an inductor can lock at, in MHz, inclusive.
struct VcoRange {
    int lowMhz = 0;
    int highMhz = 0;

    bool operator==(const VcoRange&) const = default;
};

// The range the code's revision-one text states ("2.30~2.51 GHz"); none for a reserved code.
// The other revisions' texts give only inductances: the same code's range is assumed there,
// unless that column reserves the code.
std::optional<VcoRange> InductorVcoRange(unsigned code, bool revisionOne);

// Revision field equal to 1 (R0 & 0x38 == 0x08).
bool IsRevisionOne(std::uint8_t r0);

// Whole-image transfers at sub-address 0x80: 0 on success, 1 on failure, as the library.
int ReadRegisterImage();
int WriteRegisterImage();
