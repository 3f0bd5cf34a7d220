// SPDX-License-Identifier: MIT
#include "model/printable_text.h"

#include <gtest/gtest.h>

namespace {

TEST(PrintableText, ControlCharactersAreShownNotObeyed) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"board.sock", "board.sock"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"}, // sets a terminal's title
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {std::string("nul\0here", 8), "nul\\x00here"},
        {"del\x7f", "del\\x7f"},
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"}, // U+009B, CSI
        {"\x9b"
         "31m",
         "\\x9b31m"}, // CSI as a lone byte
        {"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x94\xa7", "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x94\xa7"},
        {"\xc3", "\\xc3"},                   // cut short
        {"\xe0\x80\x9b", "\\xe0\\x80\\x9b"}, // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"}, // a surrogate
        // A backslash typed in a name must not read as the start of an escape.
        {"C:\\x1b", "C:\\\\x1b"},
        {"a\\\x1b", "a\\\\\\x1b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrintableText(c.in), c.out) << c.out;
    }
}

} // namespace
