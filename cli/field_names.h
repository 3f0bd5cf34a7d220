// SPDX-License-Identifier: MIT
// Register fields named on the command line: the register page's labels, typed loosely.
#pragma once

#include "model/register_image.h"

#include <string>
#include <string_view>

// Lower case, with blanks, '-', '_', '/', '[' and ']' dropped: "YP/YN [4]" and "ypyn4" are one.
std::string NormalizeFieldName(std::string_view name);

struct FieldLookup {
    const Field* field = nullptr; // null when no field has the name
    std::string error;            // then: the usage message, naming the closest field
};
FieldLookup FindField(std::string_view name);
