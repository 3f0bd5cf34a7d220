// SPDX-License-Identifier: MIT
#include "cli/field_names.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

// Finds a register field by a loosely typed name, and on a miss suggests the nearest one.
// FindField normalizes both the typed name and each table name, returns at the first equal pair,
// and otherwise keeps the smallest EditDistance. That distance counts single-character insertions,
// deletions and substitutions, holding one row of the table at a time.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // The value up and to the left, saved before row[0] is overwritten.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::string NormalizeFieldName(std::string_view name) {
    std::string key;
    for (char c : name) {
        if (c == ' ' || c == '-' || c == '_' || c == '/' || c == '[' || c == ']') {
            continue;
        }
        key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

FieldLookup FindField(std::string_view name) {
    const std::string key = NormalizeFieldName(name);
    const Field* closest = nullptr;
    std::size_t best = SIZE_MAX;
    for (const Field& field : FieldTable()) {
        const std::string candidate = NormalizeFieldName(field.name);
        if (candidate == key) {
            return {&field, {}};
        }
        const std::size_t distance = EditDistance(key, candidate);
        // Strictly less, so on a tie the earlier field in the table stays the suggestion.
        if (distance < best) {
            best = distance;
            closest = &field;
        }
    }
    return {nullptr, "unknown field '" + std::string(name) + "'; the closest is '" +
                         std::string(closest->name) + "'"};
}
