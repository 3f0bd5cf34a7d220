// SPDX-License-Identifier: MIT
#include "cli/format.h"

#include <cstdio>

// Formats numbers and bytes as lower-case hex text; 24 characters suffice here, as 64 bits need
// "0x", 16 digits and the null.
std::string FormatHexLiteral(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string HexdumpLine(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    char head[16];
    std::snprintf(head, sizeof head, "%08x:", static_cast<unsigned>(address));
    std::string line = head;
    for (std::uint8_t b : bytes) {
        // A blank, two digits and the null fill it exactly.
        char cell[4];
        std::snprintf(cell, sizeof cell, " %02x", static_cast<unsigned>(b));
        line += cell;
    }
    return line;
}
