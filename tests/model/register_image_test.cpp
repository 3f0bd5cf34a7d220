// SPDX-License-Identifier: MIT
#include "model/bus_addressing.h"
#include "model/register_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// Every bit of R0..R7 is either covered by exactly one field or one of the spare bits the
// program preserves (R1 7:6, R2 7:6, R3 7:6, R4 7:6, R7 6).
TEST(FieldTable, CoversEveryBitOnceExceptTheSpareBits) {
    // Collects the bits claimed so far, one byte per register, so that a field whose mask meets
    // bits already set is caught as an overlap.
    std::array<std::uint8_t, 8> covered{};
    for (const Field& f : FieldTable()) {
        // These are ASSERTs because the register number indexes the eight-byte array just below; a
        // bad one has to end the test before that access.
        ASSERT_GE(f.reg, 0);
        ASSERT_LT(f.reg, 8);
        ASSERT_LE(f.lowBit + f.width, 8) << f.name;
        EXPECT_EQ(covered[f.reg] & f.byteMask(), 0) << f.name << " overlaps another field";
        covered[f.reg] |= f.byteMask();
    }
    const std::array<std::uint8_t, 8> spare = {0x00, 0xC0, 0xC0, 0xC0, 0xC0, 0x00, 0x00, 0x40};
    for (int r = 0; r < 8; ++r) {
        // The two checks together make the covered bits the exact complement of the spare ones:
        // the OR finds a bit nobody claims, the AND a field that reaches into a spare bit.
        EXPECT_EQ(covered[r] | spare[r], 0xFF) << "R" << r;
        EXPECT_EQ(covered[r] & spare[r], 0) << "R" << r;
    }
}

TEST(FieldTable, NamesAreUnique) {
    std::set<std::string_view> names;
    for (const Field& f : FieldTable()) {
        // The insert reports false for a name already in the set, so the second holder of a name
        // is the one printed.
        EXPECT_TRUE(names.insert(f.name).second) << f.name;
    }
}

TEST(FieldTable, OutputEnablesInOutputOrder) {
    // R6 bits 4..7 are outputs 0..3, R5 bits 0..6 outputs 4..10.
    const auto& outputs = OutputEnableFields();
    // The order crosses from one register to the other and starts again at bit 0: output 3 is R6
    // bit 7, output 4 is R5 bit 0, output 10 is R5 bit 6.
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(outputs[i].width, 1);
        EXPECT_EQ(outputs[i].reg, i < 4 ? 6 : 5) << i;
        EXPECT_EQ(outputs[i].lowBit, i < 4 ? 4 + i : i - 4) << i;
    }
}

TEST(Decode, AllZeroImage) {
    const std::uint8_t image[8] = {};
    // Code 0 stands for the first table entry, so a zeroed image divides by 1 throughout.
    EXPECT_EQ(DividerM(Decode(fields::DividerM, image)), 1);
    EXPECT_EQ(DividerN(Decode(fields::DividerN, image)), 1);
    EXPECT_EQ(DividerP(Decode(fields::DividerP0, image)), 1);
    EXPECT_EQ(DividerP(Decode(fields::DividerP1, image)), 1);
    EXPECT_EQ(Decode(fields::Inductor, image), 0u);
    EXPECT_EQ(Decode(fields::Revision, image), 0u);
    EXPECT_EQ(Decode(fields::PllEnable, image), 0u);
    for (const Field& f : OutputEnableFields()) {
        EXPECT_EQ(Decode(f, image), 0u);
    }
}

TEST(Decode, FieldsOfR7) {
    std::uint8_t image[8] = {};
    // 0x3A is 0011 1010: bits 5:4 give M code 3, which divides by 8, and the low nibble gives N
    // code 10, one past the ten entries of N's table. Decode still returns the raw code; only the
    // lookup yields no divisor.
    image[7] = 0x3A;
    EXPECT_EQ(Decode(fields::DividerM, image), 3u);
    EXPECT_EQ(DividerM(3), 8);
    EXPECT_EQ(Decode(fields::DividerN, image), 10u);
    EXPECT_EQ(DividerN(10), std::nullopt);
    image[7] = 0x80;
    EXPECT_EQ(Decode(fields::PllEnable, image), 1u);
    EXPECT_EQ(Decode(fields::DividerM, image), 0u);
    EXPECT_EQ(Decode(fields::DividerN, image), 0u);
}

// One register byte before and after a field is written. The value may be wider than the field, in
// which case its upper bits are dropped.
struct EncodeCase {
    Field field;
    std::uint8_t before;
    unsigned value;
    std::uint8_t after;
};

// GoogleTest finds this by argument lookup when it prints a parameter. The cast to int makes the
// byte print as a number, not as a character.
void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.field.name << " = " << c.value << " into 0x" << std::hex << int(c.before);
}

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, ChangesOnlyTheFieldsBits) {
    const EncodeCase& c = GetParam();
    std::uint8_t image[8];
    for (int r = 0; r < 8; ++r) {
        // Each register starts with a different value, 0x5A to 0x61, so a change to a register
        // other than the field's own shows in the comparison of all eight.
        image[r] = static_cast<std::uint8_t>(0x5A + r);
    }
    image[c.field.reg] = c.before;
    std::uint8_t expected[8];
    std::copy(std::begin(image), std::end(image), expected);
    expected[c.field.reg] = c.after;

    Encode(c.field, c.value, image);
    EXPECT_TRUE(std::equal(std::begin(image), std::end(image), expected))
        << c.field.name << ": got 0x" << std::hex << int(image[c.field.reg]);
}

// Besides clearing, setting and cutting, one case writes the code already there: 0xB5 holds M code
// 3 and must come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeTest,
    ::testing::Values(EncodeCase{fields::PhaseSelectP0, 0xE3, 5, 0xE5}, // force-lock bit kept
                      EncodeCase{fields::ChipEnable, 0xFF, 2, 0x7F},    // 1-bit: bit 0 of 2 is 0
                      EncodeCase{fields::ChipEnable, 0x00, 3, 0x80},
                      EncodeCase{fields::DividerP1, 0xC0, 20, 0xC4}, // wider value cut to 4 bits
                      EncodeCase{fields::DividerM, 0xB5, 3, 0xB5},
                      EncodeCase{fields::DividerM, 0xFF, 0, 0xCF},
                      EncodeCase{fields::Inductor, 0xF8, 7, 0xFF},
                      EncodeCase{fields::PllBwSelect, 0xF0, 0x1F, 0xFF}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(DividerTables, DivisorsPerCode) {
    // The outer parentheses are needed because the preprocessor would split the macro's arguments
    // at the commas inside the braces.
    EXPECT_EQ((std::vector<int>(std::begin(g_dividerMTable), std::end(g_dividerMTable))),
              (std::vector<int>{1, 2, 4, 8}));
    EXPECT_EQ((std::vector<int>(std::begin(g_dividerNTable), std::end(g_dividerNTable))),
              (std::vector<int>{1, 2, 3, 4, 8, 10, 16, 20, 32, 40}));
    EXPECT_EQ((std::vector<int>(std::begin(g_dividerPTable), std::end(g_dividerPTable))),
              (std::vector<int>{1, 2, 4, 5, 8, 10, 16, 20, 32, 40, 80}));
}

TEST(DividerTables, CodesWithoutAnEntryGiveNoDivisor) {
    // Sixteen codes are all that four bits can carry. M's field has only two bits, but the lookup
    // takes a plain number and has to refuse 4 and above as well.
    for (unsigned code = 0; code < 16; ++code) {
        EXPECT_EQ(DividerM(code).has_value(), code < 4) << code;
        EXPECT_EQ(DividerN(code).has_value(), code < 10) << code;
        EXPECT_EQ(DividerP(code).has_value(), code < 11) << code;
    }
    // Taken as a signed number this would be -1 and pass a check against the upper bound alone.
    EXPECT_EQ(DividerP(0xFFFFFFFFu), std::nullopt);
}

TEST(InductorTexts, BothColumns) {
    // The flag selects the column, so one code has two unrelated texts; code 6 is reserved in one
    // column and a real inductor in the other.
    EXPECT_EQ(InductorText(4, true), "Copper inductor 4 2.30~2.51 Ghz");
    EXPECT_EQ(InductorText(4, false), "Copper inductor A L=5.30nH");
    EXPECT_EQ(InductorText(6, false), "Reserved");
    EXPECT_EQ(InductorText(6, true), "Copper inductor 6 2.30~2.51 Ghz");
    EXPECT_EQ(InductorText(0, true), "Aluminum inductor 0 2.30~2.51 GHz");
}

// The name is the text without its value, in both columns: what the VCO warning calls it.
TEST(InductorTexts, NameIsTheTextWithoutItsValue) {
    const struct {
        unsigned code;
        bool revisionOne;
        const char* name;
    } cases[] = {
        {0, false, "Aluminum inductor A"},
        {3, false, "Aluminum inductor C"},
        {5, false, "Copper inductor B"},
        {2, false, "Reserved"},
        {0, true, "Aluminum inductor 0"},
        {7, true, "Copper inductor 7"},
        {2, true, "Reserved"},
    };
    // "Reserved" carries no value, so its name is the whole text.
    for (const auto& c : cases) {
        EXPECT_EQ(InductorName(c.code, c.revisionOne), c.name)
            << c.code << (c.revisionOne ? " revision one" : "");
    }
}

TEST(Addressing, RevisionOneFlagLooksOnlyAtTheRevisionBits) {
    // Bits 4:3 must read exactly 01. 0x18 has bit 3 set too and is still refused, while the top
    // bits of 0xC8 make no difference.
    EXPECT_TRUE(IsRevisionOne(0x08));
    EXPECT_TRUE(IsRevisionOne(0xC8));
    EXPECT_FALSE(IsRevisionOne(0x10));
    EXPECT_FALSE(IsRevisionOne(0x00));
    EXPECT_FALSE(IsRevisionOne(0x18));
}

TEST(Addressing, ChipAddressFromPort3) {
    // The top two bits are the offset from 0xD0: 0x80 has 2 there and gives 0xD2. 0x3F sets the
    // six bits below them and changes nothing.
    EXPECT_EQ(ChipAddressFromPort3(0x00), 0xD0u);
    EXPECT_EQ(ChipAddressFromPort3(0x40), 0xD1u);
    EXPECT_EQ(ChipAddressFromPort3(0x80), 0xD2u);
    EXPECT_EQ(ChipAddressFromPort3(0xC0), 0xD3u);
    EXPECT_EQ(ChipAddressFromPort3(0x3F), 0xD0u);
}

TEST(Addressing, ChipModeFollowsTheClockChoice) {
    // Zero alone selects the other mode; 7 gives the same result as 1.
    EXPECT_EQ(ChipModeFromClock(1), 0x82);
    EXPECT_EQ(ChipModeFromClock(0), 0x02);
    EXPECT_EQ(ChipModeFromClock(7), 0x82);
}

} // namespace
