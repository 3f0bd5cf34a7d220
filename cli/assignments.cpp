// SPDX-License-Identifier: MIT
#include "cli/assignments.h"

#include "cli/numbers.h"

#include <cctype>

// Turns typed field names and NAME=VALUE texts into field table entries with checked numeric
// codes, and turns field names back into JSON keys and typed names. ParseAssignments takes each
// text through LookUpField, the status check, the value parse, the divisor check and the duplicate
// check, and stops at the first one that fails. Failures come back as message text beside the
// result, so a caller has to look at the error before using the field pointer or the assignments.
FieldLookup LookUpField(std::string_view name) {
    if (const Field* field = FindField(name)) {
        return {field, {}};
    }
    return {nullptr, "unknown field '" + std::string(name) + "'; the closest is '" +
                         std::string(ClosestField(name).name) + "'"};
}

namespace {

// "1, 2, 3, 4, 8, 10, 16, 20, 32, 40"
std::string Divisors(std::span<const int> table) {
    std::string text;
    for (const int divisor : table) {
        text += (text.empty() ? "" : ", ") + std::to_string(divisor);
    }
    return text;
}

} // namespace

ParsedAssignments ParseAssignments(std::span<const std::string> texts, bool raw) {
    ParsedAssignments parsed;
    for (const std::string& text : texts) {
        // The first '=' splits the text, so "a=b=c" looks up "a" and parses "b=c" as the value.
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos) {
            parsed.error = "'" + text + "' is not FIELD=VALUE";
            return parsed;
        }
        const FieldLookup lookup = LookUpField(std::string_view(text).substr(0, equals));
        if (lookup.field == nullptr) {
            parsed.error = lookup.error;
            return parsed;
        }
        const Field& field = *lookup.field;
        if (IsStatusField(field)) {
            parsed.error =
                "'" + std::string(field.name) + "' is the chip's status and cannot be set";
            return parsed;
        }
        const std::string_view valueText = std::string_view(text).substr(equals + 1);
        const std::optional<std::uint64_t> value = ParseCLiteral(valueText, field.mask());
        if (!value) {
            parsed.error = "invalid value '" + std::string(valueText) + "' for '" +
                           std::string(field.name) + "' (" + std::to_string(field.width) +
                           (field.width == 1 ? " bit" : " bits") + ": 0.." +
                           std::to_string(field.mask()) + ")";
            return parsed;
        }
        const std::span<const int> divisors = DivisorTable(field);
        // A code is an index into the divisor table: with ten divisors 0..9 pass and 10 is
        // refused. An empty table means there is nothing to check. `raw` lifts this test only; the
        // limit from the field's mask above still holds.
        if (!raw && !divisors.empty() && *value >= divisors.size()) {
            parsed.error = "invalid value '" + std::string(valueText) + "' for '" +
                           std::string(field.name) + "': codes 0.." +
                           std::to_string(divisors.size() - 1) + " name its divisors (" +
                           Divisors(divisors) + "); --raw writes it anyway";
            return parsed;
        }
        // Compares table entries by address, not the typed text, so two spellings that resolve to
        // one field count as a repeat.
        for (const FieldAssignment& earlier : parsed.assignments) {
            if (earlier.field == &field) {
                parsed.error = "'" + std::string(field.name) + "' is given twice";
                return parsed;
            }
        }
        parsed.assignments.push_back({&field, static_cast<unsigned>(*value)});
    }
    return parsed;
}

// A separator is added only after a letter or digit, so runs collapse and none can lead: in "YP/YN
// [10]" the space adds '_', the '[' adds nothing, and the '_' from ']' is trimmed at the end.
std::string JsonKey(std::string_view label) {
    std::string key;
    for (const char c : label) {
        const bool alnum = std::isalnum(static_cast<unsigned char>(c)) != 0;
        if (alnum) {
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!key.empty() && key.back() != '_') {
            key += '_';
        }
    }
    while (!key.empty() && key.back() == '_') {
        key.pop_back();
    }
    return key;
}

// Slashes and brackets vanish, and a space becomes '-' unless it is last or stands before '[':
// "YP/YN [4]" gives "ypyn4".
std::string TypedFieldName(const Field& field) {
    std::string name;
    for (std::size_t i = 0; i < field.name.size(); ++i) {
        const char c = field.name[i];
        if (c == '/' || c == '[' || c == ']') {
            continue;
        }
        if (c == ' ') {
            if (i + 1 < field.name.size() && field.name[i + 1] != '[') {
                name += '-';
            }
            continue;
        }
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name;
}
