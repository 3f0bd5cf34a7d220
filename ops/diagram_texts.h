// SPDX-License-Identifier: MIT
// What the block-diagram page shows for a register image and the typed input frequency: the
// divider captions, the output frequencies, the inductor and loop filter texts and the output
// lamps. Pure: it reads the image it is given and nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct DiagramTexts {
    bool revisionOne = false;
    std::string captionM; // "Divider\nM=2"
    std::string captionN;
    std::string captionP1;
    std::string captionP0;
    std::string out10; // YP/N[10], the input through the bypass path
    std::string outP0;
    std::string outP1;
    std::string inductor;
    std::array<bool, 11> outputEnabled{};
    std::string loopFilter;
    // With the PLL enabled, M and N naming divisors and an input frequency above 0: the VCO
    // (2 x Fin x N / M), and when the inductor's range does not hold it, a line that says so
    // ("VCO 2.000 GHz is outside 2.30–2.51 GHz of Aluminum inductor A": the inductor named as
    // the inductor text names it; UTF-8). A reserved inductor has no range to hold it against.
    std::optional<double> vcoMhz;
    std::string vcoWarning;
};

// Shown on a caption and on every frequency computed from a divider code with no divisor.
inline constexpr const char* kInvalidDivider = "invalid";

// inputText is read as atof reads it, in the C locale (Latin-1 bytes).
DiagramTexts ComputeDiagramTexts(const std::uint8_t* image, std::string_view inputText);

// The chip part told apart from the image read after power-up.
std::string IdentifyChipPart(const std::uint8_t* image);
