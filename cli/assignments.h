// SPDX-License-Identifier: MIT
// FIELD=VALUE on the command line, checked against the field table before anything is sent.
#pragma once

#include "model/register_image.h"

#include <string>
#include <string_view>
#include <vector>

struct Assignment {
    const Field* field;
    unsigned value;
};

struct ParsedAssignments {
    std::vector<Assignment> assignments;
    std::string error; // the usage message for the first bad one
};

// Each text is NAME=VALUE; the name as FindField takes it, the value a C literal that fits the
// field's width. The status fields of R0 are the chip's own and cannot be set.
ParsedAssignments ParseAssignments(std::span<const std::string> texts);

// True for the fields the chip does not let a write change.
bool IsReadOnlyField(const Field& field);

class Session;
// The set sequence: one image read, the assignments encoded, one whole-image write, one read back
// compared with what was written. Prints nothing on success; on a failure or mismatch says so on
// stderr. Returns the exit status.
int ApplyAssignments(Session& session, std::string_view operation,
                     const std::vector<Assignment>& assignments);
