// SPDX-License-Identifier: MIT
// plan: the divider settings that give the wanted outputs; --apply writes the best one.
#include "cli/arguments.h"
#include "cli/command.h"
#include "cli/field_set.h"
#include "cli/numbers.h"
#include "cli/session.h"
#include "ops/divider_plan.h"

#include <cstdio>

namespace {

constexpr CommandOption kOptions[] = {
    {"--fin", true}, {"--p0", true}, {"--p1", true}, {"--ppm", true}, {"--apply", false}};

constexpr char kHelp[] =
    "Lists every Divider M, N, P0 (and P1) setting of the divider tables that turns the input\n"
    "frequency into the targets within the bound, best first: smallest worst error, then\n"
    "smallest M. Output frequency = Fin x N / (M x P).\n"
    "\n"
    "  --fin MHZ   input frequency\n"
    "  --p0 MHZ    target of output P0\n"
    "  --p1 MHZ    target of output P1 (else P1 is left as it is)\n"
    "  --ppm N     largest error allowed, in parts per million (default 0 = exact)\n"
    "  --apply     write the best setting with the post dividers enabled and not bypassed,\n"
    "              as 'set' does\n"
    "\n"
    "Exit status 1 when no setting meets the targets.\n";

std::string Line(const DividerSetting& s, bool withP1) {
    char text[160];
    int n = std::snprintf(text, sizeof text, "M=%d N=%d P0=%d", s.m, s.n, s.p0);
    if (withP1) {
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " P1=%d", s.p1);
    }
    n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                       "  P0 %.6f MHz (%+.3f ppm)", s.outP0, s.errorP0);
    if (withP1) {
        std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                      "  P1 %.6f MHz (%+.3f ppm)", s.outP1, s.errorP1);
    }
    return text;
}

// One setting; without --p1 its P1 members are null.
Json SettingJson(const DividerSetting& s, bool withP1) {
    const auto p1 = [withP1](auto value) { return withP1 ? Json(value) : Json(nullptr); };
    return {
        {"m", s.m},
        {"n", s.n},
        {"p0", s.p0},
        {"p1", p1(s.p1)},
        {"codes",
         {{"divider_m", s.codeM},
          {"divider_n", s.codeN},
          {"divider_p0", s.codeP0},
          {"divider_p1", p1(s.codeP1)}}},
        {"p0_mhz", s.outP0},
        {"p0_ppm", s.errorP0},
        {"p1_mhz", p1(s.outP1)},
        {"p1_ppm", p1(s.errorP1)},
        {"worst_ppm", s.worstPpm},
    };
}

std::vector<FieldAssignment> AssignmentsFor(const DividerSetting& s, bool withP1) {
    std::vector<FieldAssignment> a = {
        {&fields::DividerM, s.codeM},   {&fields::DividerN, s.codeN},
        {&fields::DividerP0, s.codeP0}, {&fields::P0PostDividerEnable, 1},
        {&fields::P0BypassPll, 0},
    };
    if (withP1) {
        a.push_back({&fields::DividerP1, s.codeP1});
        a.push_back({&fields::P1PostDividerEnable, 1});
        a.push_back({&fields::P1BypassPll, 0});
    }
    return a;
}

Prepared PreparePlan(const Invocation& in) {
    const ScannedArguments scanned = ScanArguments(in.args, kOptions);
    if (std::string error = OptionsOnlyError(scanned); !error.empty()) {
        return Prepared::Usage(error);
    }
    DividerTargets targets;
    const auto frequency = [&](std::string_view option, DecimalMhz& out, std::string& error) {
        const std::optional<std::string> text = scanned.value(option);
        if (!text) {
            error = std::string(option) + " MHZ is required";
            return false;
        }
        FrequencyArgument f = ParseFrequencyArgument(option, *text);
        if (!f.value) {
            error = std::move(f.error);
            return false;
        }
        out = *f.value;
        return true;
    };
    std::string error;
    if (!frequency("--fin", targets.fin, error) || !frequency("--p0", targets.p0, error)) {
        return Prepared::Usage(error);
    }
    if (scanned.has("--p1")) {
        DecimalMhz p1;
        if (!frequency("--p1", p1, error)) {
            return Prepared::Usage(error);
        }
        targets.p1 = p1;
    }
    if (const std::optional<std::string> ppm = scanned.value("--ppm")) {
        const NumberArgument n = ParseNumberArgument("--ppm", *ppm, 1'000'000);
        if (!n.value) {
            return Prepared::Usage(n.error);
        }
        targets.ppm = static_cast<std::uint32_t>(*n.value);
    }
    const bool apply = scanned.has("--apply");

    Prepared prepared;
    prepared.needsBoard = apply;
    prepared.run = [targets, apply](Session& session) {
        const std::vector<DividerSetting> found = PlanDividers(targets);
        const bool withP1 = targets.p1.has_value();
        Json document;
        if (session.json()) {
            Json settings = Json::array();
            for (const DividerSetting& s : found) {
                settings.push_back(SettingJson(s, withP1));
            }
            document = {{"settings", std::move(settings)}};
            // With --apply the set's report joins the same document.
            if (!apply || found.empty()) {
                session.PrintJson(document);
            }
        } else {
            for (const DividerSetting& s : found) {
                session.Print(Line(s, withP1));
            }
        }
        if (found.empty()) {
            session.Note("plan: no setting meets the targets within " +
                         std::to_string(targets.ppm) + " ppm");
            return static_cast<int>(kExitBoardFailed);
        }
        if (!apply) {
            return static_cast<int>(kExitDone);
        }
        return ApplyAssignments(session, "plan --apply", AssignmentsFor(found.front(), withP1),
                                std::move(document));
    };
    return prepared;
}

const CommandRegistration kPlan{{"plan", "--fin MHZ --p0 MHZ [--p1 MHZ] [--ppm N] [--apply]",
                                 "divider settings for target frequencies", kHelp, &PreparePlan}};

} // namespace
