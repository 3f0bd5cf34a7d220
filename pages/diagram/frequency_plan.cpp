// SPDX-License-Identifier: MIT
#include "pages/diagram/frequency_plan.h"

#include <optional>

#include "framework/numbers.h"
#include "model/register_image.h"

namespace {

// Turns a register image and the typed input frequency into the texts and flags of a frequency
// plan, and tells the chip part from the same registers. ComputeFrequencyPlan decodes the dividers
// once and uses them for both the captions and the two post-divider outputs. A divider code
// without a divisor travels as an empty optional and ends as the invalid-divider text. No chip
// access happens here: the result depends only on the arguments.
QString Caption(const char* divider, std::optional<int> divisor) {
    return QStringLiteral("Divider\n%1=%2")
        .arg(QLatin1String(divider),
             divisor ? QString::number(*divisor) : QString::fromLatin1(kInvalidDivider));
}

// The first rule that applies: bypass shows the input, a disabled divider says so, otherwise
// Fin x N / (P x M), as long as every divisor exists.
QString PostDividerText(const std::uint8_t* image, const Field& bypass, const Field& enable,
                        std::optional<int> p, std::optional<int> m, std::optional<int> n,
                        double fin, const QString& inputText) {
    // Tested before the enable bit, so a bypassed output shows the input even when its post
    // divider is disabled.
    if (Decode(bypass, image) == 1) {
        return inputText;
    }
    if (Decode(enable, image) == 0) {
        return QStringLiteral("disabled");
    }
    // Must precede the arithmetic, which dereferences all three optionals.
    if (!p || !m || !n) {
        return QString::fromLatin1(kInvalidDivider);
    }
    // With Fin 25, N 20, P 4 and M 1 this is 500 / 4 = 125.
    const double out =
        (fin * static_cast<double>(*n)) / (static_cast<double>(*p) * static_cast<double>(*m));
    return FormatFixed3(out);
}

} // namespace

FrequencyPlan ComputeFrequencyPlan(const std::uint8_t* image, const QString& inputText) {
    FrequencyPlan plan;
    plan.revisionOne = IsRevisionOne(image[0]);

    const std::optional<int> m = DividerM(Decode(fields::DividerM, image));
    const std::optional<int> n = DividerN(Decode(fields::DividerN, image));
    const std::optional<int> p1 = DividerP(Decode(fields::DividerP1, image));
    const std::optional<int> p0 = DividerP(Decode(fields::DividerP0, image));
    plan.captionM = Caption("M", m);
    plan.captionN = Caption("N", n);
    plan.captionP1 = Caption("P1", p1);
    plan.captionP0 = Caption("P0", p0);

    const double fin = ParseDouble(inputText);
    // The formatted number, not the typed text, is also what a bypassed output shows, so both read
    // alike.
    plan.out10 = FormatFixed3(fin);
    plan.outP0 = PostDividerText(image, fields::P0BypassPll, fields::P0PostDividerEnable, p0, m, n,
                                 fin, plan.out10);
    plan.outP1 = PostDividerText(image, fields::P1BypassPll, fields::P1PostDividerEnable, p1, m, n,
                                 fin, plan.out10);

    // The same inductor code can read differently by revision, so the revision flag must be set
    // before this.
    const std::string_view inductor =
        InductorText(Decode(fields::Inductor, image), plan.revisionOne);
    // The length is passed because a string_view need not end in a null character.
    plan.inductor = QString::fromUtf8(inductor.data(), static_cast<qsizetype>(inductor.size()));

    const auto& outputs = OutputEnableFields();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // The flags follow the order of OutputEnableFields, so index i means the same output in
        // both.
        plan.outputEnabled[i] = Decode(outputs[i], image) == 1;
    }
    plan.loopFilter = Decode(fields::PllBwSelect, image) != 0
                          ? QStringLiteral("Using External filter")
                          : QStringLiteral("Using Internal filter");
    return plan;
}

QString IdentifyChipPart(const std::uint8_t* image) {
    // Revision one is told apart by its mode field, other revisions by two register bytes.
    if (IsRevisionOne(image[0])) {
        return Decode(fields::Mode, image) == 1 ? QStringLiteral("QLK4402")
                                                : QStringLiteral("QLK2280");
    }
    // Both bytes must match: 0x30 in register 2 with 0x31 in register 4 gives QLK4402.
    return image[2] == 0x30 && image[4] == 0x30 ? QStringLiteral("QLK2280")
                                                : QStringLiteral("QLK4402");
}
