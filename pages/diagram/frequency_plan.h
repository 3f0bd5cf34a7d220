// SPDX-License-Identifier: MIT
// What the block-diagram page shows for a register image and the typed input frequency: the
// divider captions, the output frequencies, the inductor and loop filter texts and the output
// lamps. Pure: it reads the image it is given and nothing else.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

struct FrequencyPlan {
    bool revisionOne = false;
    QString captionM;
    QString captionN;
    QString captionP1;
    QString captionP0;
    QString out10; // YP/N[10], the input through the bypass path
    QString outP0;
    QString outP1;
    QString inductor;
    std::array<bool, 11> outputEnabled{};
    QString loopFilter;
};

// Shown on a caption and on every frequency computed from a divider code with no divisor.
inline constexpr const char* kInvalidDivider = "invalid";

FrequencyPlan ComputeFrequencyPlan(const std::uint8_t* image, const QString& inputText);

// The chip part told apart from the image read after power-up.
QString IdentifyChipPart(const std::uint8_t* image);
