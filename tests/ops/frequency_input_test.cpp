// SPDX-License-Identifier: MIT
// Frequencies as people type them and programs compute them, read to the planner's decimals.
#include "ops/frequency_input.h"

#include <gtest/gtest.h>

namespace {

TEST(FrequencyInput, TypedAndComputedValuesAreReadToTheResolution) {
    struct Case {
        const char* text;
        std::int64_t digits;
        int scale;
    } const cases[] = {
        {"25", 25, 0},
        {"12.50", 1250, 2}, // as typed: the decimals a person wrote stay
        {".5", 5, 1},
        {"1e3", 1000, 0},
        {"2.5E-1", 25, 2},
        {"1.25e+2", 125, 0},
        {"33.333333333333336", 33333333333, 9}, // 100 / 3
        {"66.66666666666667", 66666666667, 9},  // 200 / 3: rounded up
        {"27.500000000000004", 275, 1},         // 25 * 1.1
        {"0.30000000000000004", 3, 1},          // 0.1 + 0.2
        {"125.0000000001", 125, 0},
        {"0.0000000005", 1, 9}, // half of the last place rounds up to it
        {"9999999.9999999994", 99999999999999994 / 10, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FrequencyInput read = ReadFrequencyMhz(c.text);
        ASSERT_TRUE(read.value) << read.problem;
        EXPECT_EQ(read.value->digits, c.digits);
        EXPECT_EQ(read.value->scale, c.scale);
    }
}

// Each refusal says which limit it broke, with the limits themselves.
TEST(FrequencyInput, RefusalsStateTheLimits) {
    struct Case {
        const char* text;
        const char* says;
    } const cases[] = {
        {"", "not a frequency"},    {"abc", "not a frequency"},
        {"1e", "not a frequency"},  {"12.5.1", "not a frequency"},
        {" 1", "not a frequency"},  {"nan", "not a frequency"},
        {"inf", "not a frequency"}, {"1e3x", "not a frequency"},
        {"-1", "below 0"},          {"0", "0 at the planner's"},
        {"0.0000000004", "0 at"},   {"1e-2000", "0 at"},
        {"99999999", "too large"},  {"10000000", "too large"},
        {"1e7", "too large"},       {"9999999.9999999995", "too large"},
        {"1e2000", "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FrequencyInput read = ReadFrequencyMhz(c.text);
        EXPECT_FALSE(read.value);
        EXPECT_EQ(read.problem.find(c.says), 0u) << read.problem;
        EXPECT_NE(read.problem.find("above 0 and below 10000000"), std::string::npos);
    }
}

} // namespace
