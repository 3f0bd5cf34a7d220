// SPDX-License-Identifier: MIT
// Number text in the C locale whatever the process locale is, on plain strings, for the layers
// that have no Qt; the pages' QString forms use these.
#pragma once

#include <string>
#include <string_view>

// As atof: the longest leading number, 0.0 when there is none.
double ParseCDouble(std::string_view text);

// "%.3f".
std::string FormatCFixed3(double value);
