// SPDX-License-Identifier: MIT
// A frequency in MHz as a person types it or a program computes it, for the planner and the
// frequency displays: "25", "12.5", "1e3", "2.5E-1", or a float's shortest repr
// ("33.333333333333336" for 100/3, "0.30000000000000004" for 0.1 + 0.2). More than nine
// decimals are rounded, half up, to the planner's resolution of 0.000000001 MHz.
#pragma once

#include "ops/divider_plan.h"

#include <optional>
#include <string>
#include <string_view>

// The limits a frequency must keep, for the texts that state them.
inline constexpr char kFrequencyLimits[] =
    "a frequency in MHz above 0 and below 10000000, such as 25, 12.5 or 1e3";

struct FrequencyInput {
    std::optional<DecimalMhz> value;
    std::string problem; // when refused: why, in a few words that state the limit broken
};
FrequencyInput ReadFrequencyMhz(std::string_view text);
