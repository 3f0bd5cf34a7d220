// SPDX-License-Identifier: MIT
// A small JSON writer for --json: one document built in order, commas and escapes handled here so
// that no command writes JSON by hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // Inside an object: the name of the next value.
    JsonWriter& Key(std::string_view name);
    JsonWriter& String(std::string_view text);
    JsonWriter& Int(std::int64_t value);
    JsonWriter& Bool(bool value);
    // Finite numbers with up to `decimals` places (trailing zeros kept off); others as null.
    JsonWriter& Number(double value, int decimals = 6);
    JsonWriter& Null();
    // An array of the integers in `values`.
    template <class Range> JsonWriter& IntArray(const Range& values) {
        BeginArray();
        for (const auto v : values)
            Int(static_cast<std::int64_t>(v));
        return EndArray();
    }

    const std::string& str() const { return m_text; }

private:
    void BeforeValue();

    std::string m_text;
    // One entry per open container: true once it holds a member.
    std::vector<bool> m_filled;
    bool m_afterKey = false;
};

// The text as a JSON string literal, quotes included. Bytes that are not UTF-8 become U+FFFD.
std::string JsonQuote(std::string_view text);
