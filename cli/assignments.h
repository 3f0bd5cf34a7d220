// SPDX-License-Identifier: MIT
// FIELD=VALUE and FIELD on the command line, checked against the field table before anything is
// sent.
#pragma once

#include "ops/register_ops.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

// The field a typed name means, or the usage message naming the closest one.
struct FieldLookup {
    const Field* field = nullptr;
    std::string error;
};
FieldLookup LookUpField(std::string_view name);

struct ParsedAssignments {
    std::vector<FieldAssignment> assignments;
    std::string error; // the usage message for the first bad one
};

// Each text is NAME=VALUE; the name as FindField takes it, the value a C literal that fits the
// field's width. The status fields of R0 are the chip's own and cannot be set; a divider code
// that names no divisor is refused unless `raw`, and so is a field named twice (by any spelling).
ParsedAssignments ParseAssignments(std::span<const std::string> texts, bool raw = false);

// A label as a key of the JSON documents: lower case, '_' for what is not a letter or digit
// ("YP/YN [10]" -> "yp_yn_10", "R1 bits 7:6" -> "r1_bits_7_6").
std::string JsonKey(std::string_view label);
// A field's key in the JSON documents: "divider_n", "yp_yn_10", "pll_bw_select" (a name FindField
// takes too).
inline std::string JsonFieldKey(const Field& field) {
    return JsonKey(field.name);
}

// The name a script types for a field: "divider-n", "ypyn4", "pll-bw-select".
std::string TypedFieldName(const Field& field);
