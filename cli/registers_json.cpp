// SPDX-License-Identifier: MIT
#include "cli/registers_json.h"

#include "cli/assignments.h"
#include "model/number_text.h"
#include "model/register_image.h"
#include "ops/board_link.h"
#include "ops/register_ops.h"

#include <cmath>

namespace {

// Builds the JSON documents for register contents, supply states and output frequencies. Values
// come from two sources: bits decoded from the eight-byte image and texts already worked out in
// DiagramTexts. What has no number, such as a code without a divisor, becomes null, so its key
// stays in place.
Json Divisor(std::optional<int> divisor) {
    return divisor ? Json(*divisor) : Json(nullptr);
}

// "Divider\nN=10" -> "Divider N=10": the window's line break is layout, not data.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return text;
}

} // namespace

Json NumberOrNull(std::optional<double> value) {
    // JSON has no form for NaN or infinity, so these become null just like an absent value.
    return value && std::isfinite(*value) ? Json(*value) : Json(nullptr);
}

Json SuppliesJson(bool portRead, const PortStatus& port) {
    // Without a read, `port` says nothing about the supplies; null keeps that apart from three
    // false values.
    if (!portRead) {
        return nullptr;
    }
    return {{"avdd", port.avddLit()}, {"vdd1", port.vdd1Lit()}, {"vdd2", port.vdd2Lit()}};
}

Json RegistersJson(std::span<const std::uint8_t, 8> registers) {
    Json fields = Json::object();
    for (const Field* field : AllFields()) {
        // ordered_json keeps insertion order, so the keys follow AllFields.
        fields[JsonFieldKey(*field)] = Decode(*field, registers.data());
    }
    return Json{{"registers", registers}, {"fields", std::move(fields)}};
}

Json FrequenciesJson(std::span<const std::uint8_t, 8> registers, const DiagramTexts& plan,
                     double finMhz) {
    const std::uint8_t* image = registers.data();
    Json outputs = Json::array();
    for (const bool enabled : plan.outputEnabled) {
        outputs.push_back(enabled);
    }
    // Dividers are decoded from the image while the rest comes from `plan`, so both must describe
    // the same registers. A text that does not parse as a number gives null in its "_mhz" member
    // and still appears in its "_text" member.
    return Json{
        {"fin_mhz", NumberOrNull(finMhz)},
        {"p0_mhz", NumberOrNull(ParseCNumber(plan.outP0))},
        {"p1_mhz", NumberOrNull(ParseCNumber(plan.outP1))},
        {"out10_mhz", NumberOrNull(ParseCNumber(plan.out10))},
        {"p0_text", plan.outP0},
        {"p1_text", plan.outP1},
        {"out10_text", plan.out10},
        {"dividers",
         {{"m", Divisor(DividerM(Decode(fields::DividerM, image)))},
          {"n", Divisor(DividerN(Decode(fields::DividerN, image)))},
          {"p0", Divisor(DividerP(Decode(fields::DividerP0, image)))},
          {"p1", Divisor(DividerP(Decode(fields::DividerP1, image)))}}},
        {"captions",
         {{"m", OneLine(plan.captionM)},
          {"n", OneLine(plan.captionN)},
          {"p0", OneLine(plan.captionP0)},
          {"p1", OneLine(plan.captionP1)}}},
        {"inductor", plan.inductor},
        {"loop_filter", plan.loopFilter},
        {"outputs_enabled", std::move(outputs)},
    };
}
