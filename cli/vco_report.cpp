// SPDX-License-Identifier: MIT
#include "cli/vco_report.h"

#include "cli/session.h"
#include "model/number_text.h"

#include <string>

// Reports a plan's VCO frequency and warning as a text line, as JSON members or as a note on
// stderr.
void PrintVco(Session& session, const DiagramTexts& plan) {
    if (plan.vcoMhz) {
        session.Print("VCO: " + FormatCFixed3(*plan.vcoMhz) + " MHz");
    }
}

void WriteVcoJson(Json& document, const DiagramTexts& plan) {
    // Both keys are written even without a value, so readers find null, not a missing key.
    document["vco_mhz"] = plan.vcoMhz ? Json(*plan.vcoMhz) : Json(nullptr);
    document["vco_warning"] = plan.vcoWarning.empty() ? Json(nullptr) : Json(plan.vcoWarning);
}

void NoteVcoWarning(Session& session, std::string_view operation, const DiagramTexts& plan) {
    if (!plan.vcoWarning.empty()) {
        session.Note(std::string(operation) + ": " + plan.vcoWarning);
    }
}
