// SPDX-License-Identifier: MIT
#include "cli/assignments.h"

#include "cli/field_names.h"
#include "cli/format.h"
#include "cli/numbers.h"

bool IsReadOnlyField(const Field& field) {
    return field.reg == fields::PllLock.reg && field.lowBit >= fields::Revision.lowBit;
}

ParsedAssignments ParseAssignments(std::span<const std::string> texts) {
    ParsedAssignments parsed;
    for (const std::string& text : texts) {
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos) {
            parsed.error = "'" + text + "' is not FIELD=VALUE";
            return parsed;
        }
        const FieldLookup lookup = FindField(std::string_view(text).substr(0, equals));
        if (lookup.field == nullptr) {
            parsed.error = lookup.error;
            return parsed;
        }
        const Field& field = *lookup.field;
        if (IsReadOnlyField(field)) {
            parsed.error =
                "'" + std::string(field.name) + "' is the chip's status and cannot be set";
            return parsed;
        }
        const std::string_view valueText = std::string_view(text).substr(equals + 1);
        const std::optional<std::uint64_t> value = ParseCLiteral(valueText);
        if (!value || *value > field.mask()) {
            parsed.error = "invalid value '" + std::string(valueText) + "' for '" +
                           std::string(field.name) + "' (" + std::to_string(field.width) +
                           (field.width == 1 ? " bit" : " bits") + ": 0.." +
                           std::to_string(field.mask()) + ")";
            return parsed;
        }
        parsed.assignments.push_back({&field, static_cast<unsigned>(*value)});
    }
    return parsed;
}
