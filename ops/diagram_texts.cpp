// SPDX-License-Identifier: MIT
#include "ops/diagram_texts.h"

#include <optional>

#include "model/number_text.h"
#include "model/register_image.h"
#include "ops/divider_plan.h"

namespace {

// Turns a raw register image and a typed input frequency into the strings and flags of a block
// diagram, and names the chip part from an image. ComputeDiagramTexts decodes each divider code
// once into an optional divisor and hands the same values to the captions, the post divider texts
// and the VCO check. The revision flag has to be set first, because the inductor text and CheckVco
// both depend on it.
std::string Caption(const char* divider, std::optional<int> divisor) {
    return std::string("Divider\n") + divider + "=" +
           (divisor ? std::to_string(*divisor) : std::string(kInvalidDivider));
}

// The first rule that applies: bypass shows the input, a disabled divider says so, otherwise
// Fin x N / (P x M), as long as every divisor exists.
std::string PostDividerText(const std::uint8_t* image, const Field& bypass, const Field& enable,
                            std::optional<int> p, std::optional<int> m, std::optional<int> n,
                            double fin, const std::string& inputText) {
    if (Decode(bypass, image) == 1) {
        return inputText;
    }
    if (Decode(enable, image) == 0) {
        return "disabled";
    }
    if (!p || !m || !n) {
        return kInvalidDivider;
    }
    // With fin 25, N 80, P 4 and M 1 this is 2000 / 4 = 500.
    const double out =
        (fin * static_cast<double>(*n)) / (static_cast<double>(*p) * static_cast<double>(*m));
    return FormatCFixed3(out);
}

// An integer range edge becomes a double at the call, so 2510 gives 2.51 and not a truncated 2.
std::string Gigahertz(double mhz, int decimals) {
    return FormatCFixed(mhz / 1000, decimals);
}

// The present setting against its inductor's range: only a setting that cannot lock is named.
void CheckVco(const std::uint8_t* image, std::optional<int> m, std::optional<int> n, double fin,
              DiagramTexts& plan) {
    // Written as !(fin > 0) so that a NaN is turned away too; fin <= 0 would let it through.
    if (Decode(fields::PllEnable, image) == 0 || !m || !n || !(fin > 0)) {
        return;
    }
    // Stored before the range is looked up, so the frequency is there even for an inductor without
    // one.
    plan.vcoMhz = VcoMhz(fin, *n, *m);
    const unsigned inductor = Decode(fields::Inductor, image);
    const std::optional<VcoRange> range = InductorVcoRange(inductor, plan.revisionOne);
    // Both edges count as inside the range.
    if (!range || (*plan.vcoMhz >= range->lowMhz && *plan.vcoMhz <= range->highMhz)) {
        return;
    }
    plan.vcoWarning = "VCO " + Gigahertz(*plan.vcoMhz, 3) + " GHz is outside " +
                      Gigahertz(range->lowMhz, 2) + "\u2013" + Gigahertz(range->highMhz, 2) +
                      " GHz of " + std::string(InductorName(inductor, plan.revisionOne));
}

} // namespace

DiagramTexts ComputeDiagramTexts(const std::uint8_t* image, std::string_view inputText) {
    DiagramTexts plan;
    plan.revisionOne = IsRevisionOne(image[0]);

    const std::optional<int> m = DividerM(Decode(fields::DividerM, image));
    const std::optional<int> n = DividerN(Decode(fields::DividerN, image));
    const std::optional<int> p1 = DividerP(Decode(fields::DividerP1, image));
    const std::optional<int> p0 = DividerP(Decode(fields::DividerP0, image));
    plan.captionM = Caption("M", m);
    plan.captionN = Caption("N", n);
    plan.captionP1 = Caption("P1", p1);
    plan.captionP0 = Caption("P0", p0);

    const double fin = ParseCDouble(inputText);
    // A bypassed output reuses this formatted text, not the typed one, so it matches out10
    // exactly.
    plan.out10 = FormatCFixed3(fin);
    plan.outP0 = PostDividerText(image, fields::P0BypassPll, fields::P0PostDividerEnable, p0, m, n,
                                 fin, plan.out10);
    plan.outP1 = PostDividerText(image, fields::P1BypassPll, fields::P1PostDividerEnable, p1, m, n,
                                 fin, plan.out10);

    plan.inductor = std::string(InductorText(Decode(fields::Inductor, image), plan.revisionOne));

    const auto& outputs = OutputEnableFields();
    // The position in the field list is the lamp's index, so the list may not outgrow
    // outputEnabled.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        plan.outputEnabled[i] = Decode(outputs[i], image) == 1;
    }
    plan.loopFilter =
        Decode(fields::PllBwSelect, image) != 0 ? "Using External filter" : "Using Internal filter";
    CheckVco(image, m, n, fin, plan);
    return plan;
}

std::string IdentifyChipPart(const std::uint8_t* image) {
    if (IsRevisionOne(image[0])) {
        return Decode(fields::Mode, image) == 1 ? "QLK4402" : "QLK2280";
    }
    // Both bytes must be 0x30: 0x30 with 0x31 gives QLK4402. The image needs at least five bytes.
    return image[2] == 0x30 && image[4] == 0x30 ? "QLK2280" : "QLK4402";
}
