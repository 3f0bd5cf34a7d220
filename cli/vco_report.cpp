// SPDX-License-Identifier: MIT
#include "cli/vco_report.h"

#include "cli/session.h"
#include "model/number_text.h"

#include <string>

// Reports a plan's VCO as text, JSON and a warning message; the text line and the warning are left
// out when the plan has none.
void PrintVco(Session& session, const FrequencyPlan& plan) {
    if (plan.vcoMhz) {
        session.Print("VCO: " + FormatCFixed3(*plan.vcoMhz) + " MHz");
    }
}

// Both keys are written every time, so a reader of the JSON never has to test for a missing one.
void WriteVcoJson(JsonWriter& json, const FrequencyPlan& plan) {
    json.Key("vco_mhz");
    plan.vcoMhz ? json.Number(*plan.vcoMhz, 3) : json.Null();
    json.Key("vco_warning");
    plan.vcoWarning.empty() ? json.Null() : json.String(plan.vcoWarning);
}

void NoteVcoWarning(Session& session, std::string_view operation, const FrequencyPlan& plan) {
    if (!plan.vcoWarning.empty()) {
        session.Note(std::string(operation) + ": " + plan.vcoWarning);
    }
}
