// SPDX-License-Identifier: MIT
// The number helpers against the C library in the "C" locale, which is what they stand in for.
#include <gtest/gtest.h>

#include <QString>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "framework/numbers.h"
#include "model/number_text.h"

namespace {

// Runs the same input through the C library and through ParseHex, ParseDecimalInt, ParseCDouble,
// FormatCFixed3 and FormatHex, and compares the results. strtod and printf take their decimal
// separator from the process locale, so the fixture sets "C" before the body of each test built on
// it. Tests that need no C reference, or that choose a locale themselves, stay outside the fixture
// and must leave the process locale as "C" when they end.
class CLocale : public ::testing::Test {
protected:
    void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

// Inputs where strtoull has a rule worth matching. "0x" still parses, as the lone 0 before the x;
// "-1" wraps to 0xFFFFFFFF; "100000000" is cut to 0 and "123456789" to 0x23456789.
const char* const kHexTexts[] = {
    "0",
    "7f",
    "7F",
    "  3",
    "\t\n1a",
    "0x10",
    "0X1f",
    "0x",
    "0xg",
    "x10",
    "-1",
    "-0x1",
    "+ff",
    "-",
    "+",
    "",
    "   ",
    "1FF",
    "abc",
    "abcz",
    "12 34",
    "g",
    "ffffffff",
    "100000000",
    "123456789",
    "-80000000",
    "fffffffffffffffff",
    "00000001",
    "0x0x1",
    " -0x3c",
    "1a\xc3\xa9",
    "--1",
    "+-1",
    "0xFFFFFFFF1",
};

// The reference is the 64-bit strtoul of the platform the program came from, strtoull on every
// architecture: a 32-bit unsigned long would saturate where the program's value is cut.
TEST_F(CLocale, HexMatchesStrtoulCutToThirtyTwoBits) {
    for (const char* text : kHexTexts) {
        SCOPED_TRACE(text);
        char* end = nullptr;
        errno = 0;
        const unsigned long long expected = std::strtoull(text, &end, 16);
        const std::optional<std::uint32_t> parsed = ParseHex(QString::fromLatin1(text));
        // strtoull leaves end at the start when it took no digits, as for "-", "g" or blanks. That
        // is the one way to tell "no number" from a parsed 0.
        if (end == text) {
            EXPECT_FALSE(parsed.has_value());
        } else {
            // Must stop the test here, because reading an empty optional on the next line is
            // undefined.
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(*parsed, static_cast<std::uint32_t>(expected));
        }
    }
}

TEST(Numbers, HexBeyondLatinOneEndsTheNumber) {
    EXPECT_EQ(ParseHex(QStringLiteral("1F\u20AC7")), 0x1Fu);
    EXPECT_FALSE(ParseHex(QStringLiteral("\u20AC1")).has_value());
}

// What a data exchange accepts as an integer, with strtol as the reference for the value.
TEST_F(CLocale, DecimalIntAcceptsOnlyAWholeInteger) {
    struct Case {
        const char* text;
        // Written out by hand because strtol cannot supply it: for "1a" it returns 1 and ignores
        // the rest.
        bool accepted;
    };
    const Case cases[] = {
        {"0", true},
        {"42", true},
        {"-7", true},
        {"+7", true},
        {"  12  ", true},
        {"\t5\t", true},
        {"2147483647", true},
        {"-2147483648", true},
        {"2147483648", false},
        {"-2147483649", false},
        {"99999999999999999999", false},
        {"", false},
        {"   ", false},
        {"-", false},
        {"+", false},
        {"1a", false},
        {"a1", false},
        {"1 2", false},
        {"1.5", false},
        {"0x10", false},
        {"- 1", false},
        {"1e3", false},
        {"00012", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<int> parsed = ParseDecimalInt(QString::fromLatin1(c.text));
        ASSERT_EQ(parsed.has_value(), c.accepted);
        if (c.accepted) {
            // The cast loses nothing, since the accepted texts reach at most the two limits of
            // int. Base 10 makes "00012" twelve, not octal.
            EXPECT_EQ(*parsed, static_cast<int>(std::strtol(c.text, nullptr, 10)));
        }
    }
}

TEST_F(CLocale, DoubleMatchesAtof) {
    const char* const texts[] = {"12.5",  " 25",   "-3.25e2", "1e-3",   ".5",    "5.",
                                 "abc",   "",      "12,5",    "1.2.3",  "+7",    "0x1p4",
                                 "inf",   "nan",   "1e400",   "  -0.0", "3MHz",  "1e",
                                 "100.0", "0.001", "2.5e+1x", "-.e1",   "9.9999"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const double expected = std::atof(text);
        const double parsed = ParseCDouble(text);
        // NaN is unequal even to itself, so it needs its own check.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(parsed));
        } else {
            // Equality is exact, with no tolerance. It also covers "1e400", where both sides must
            // be infinity, and "abc", where both must be 0.
            EXPECT_EQ(parsed, expected);
        }
    }
}

TEST_F(CLocale, FixedThreeMatchesPrintf) {
    const double values[] = {0.0,   1.0,         -1.0, 12.3456, 0.0005,   0.0015,  2.675,
                             1e-10, 123456789.0, 1e21, -0.0004, 999.9995, 1.0 / 3, 625.0};
    for (double value : values) {
        // The longest text here, from 1e21, is 22 digits plus ".000", so nothing is truncated.
        char expected[512];
        std::snprintf(expected, sizeof expected, "%.3f", value);
        EXPECT_EQ(FormatCFixed3(value), expected) << value;
    }
}

// The C locale whatever the process locale is: a German locale writes a decimal comma.
TEST(Numbers, IgnoreTheProcessLocale) {
    // A null return means the locale is not installed, and the current one is then left unchanged.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale installed";
    EXPECT_EQ(ParseCDouble("12.5"), 12.5);
    EXPECT_EQ(FormatCFixed3(12.5), "12.500");
    // The locale belongs to the whole process, so later tests would inherit the German one. The
    // checks above are EXPECTs, so this line runs even when they fail.
    std::setlocale(LC_ALL, "C");
}

TEST_F(CLocale, HexFormatMatchesPrintf) {
    struct Case {
        unsigned value;
        // Must agree with the precision in format. It is a minimum, not a cut: 0x1FF with 2 digits
        // gives "1FF", and 0x1 with 4 gives "0001".
        int digits;
        const char* format;
    };
    const Case cases[] = {{0x0A, 2, "%02.2X"},    {0x00, 2, "%02.2X"},      {0xFF, 2, "%02.2X"},
                          {0x1FF, 2, "%02.2X"},   {0x1234, 4, "%04.4X"},    {0x1, 4, "%04.4X"},
                          {0xABCDE, 4, "%04.4X"}, {0xffffffff, 2, "%02.2X"}};
    for (const Case& c : cases) {
        char expected[32];
        std::snprintf(expected, sizeof expected, c.format, c.value);
        EXPECT_EQ(FormatHex(c.value, c.digits).toStdString(), expected) << c.value;
    }
}

} // namespace
