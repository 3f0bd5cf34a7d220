// SPDX-License-Identifier: MIT
// plan: the divider settings that give the wanted outputs; --apply writes the best one.
#include "cli/arguments.h"
#include "cli/command.h"
#include "cli/field_set.h"
#include "cli/numbers.h"
#include "cli/session.h"
#include "ops/divider_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Parses target frequencies, asks PlanDividers for the divider settings and prints them, as text
// lines or as one JSON document. With --apply it also writes the first setting listed. PreparePlan
// collects the targets, and its run function does the rest in a fixed order: the plan, notes on
// stderr if the bound is not met, the list, and only then the write. A plan that misses the bound
// returns before the write, so --apply changes nothing in that case.
constexpr CommandOption kOptions[] = {{"--fin", true}, {"--p0", true},     {"--p1", true},
                                      {"--ppm", true}, {"--apply", false}, {"--any-vco", false}};

constexpr char kHelp[] =
    "Lists every Divider M, N, P0 (and P1) setting of the divider tables that turns the input\n"
    "frequency into the targets within the bound and puts the VCO inside an inductor's range,\n"
    "best first: smallest worst error, then the VCO farthest inside its range, then smallest M.\n"
    "The VCO feeds a divide-by-2 stage whose output (PLL) goes to N and the post dividers:\n"
    "PLL = Fin x N / M, VCO = 2 x PLL, output = PLL / P. The ranges are the revision-one\n"
    "inductor texts' (\"Aluminum inductor 0 2.30~2.51 GHz\" ...); revision 0's texts give only\n"
    "inductances, and the same code's range is assumed (code 6 is reserved there). When no\n"
    "setting meets the bound, the nearest are listed.\n"
    "\n"
    "  --fin MHZ   input frequency\n"
    "  --p0 MHZ    target of output P0\n"
    "  --p1 MHZ    target of output P1 (else P1 is left as it is)\n"
    "  --ppm N     largest error allowed, in parts per million (default 0 = exact)\n"
    "  --any-vco   also settings whose VCO no inductor's range holds\n"
    "  --apply     write the best setting with the post dividers enabled and not bypassed,\n"
    "              as 'set' does, and the inductor with the widest margin when the chip's\n"
    "              own does not hold the VCO; says on stderr what it wrote\n"
    "\n"
    "Exit status 1 when no setting meets the targets (nothing is written then).\n";

// Joins with commas and no spaces: 3, 4 and 5 give "3,4,5", and an empty list gives an empty
// string.
std::string Codes(const std::vector<unsigned>& codes) {
    std::string text;
    for (unsigned code : codes) {
        text += (text.empty() ? "" : ",") + std::to_string(code);
    }
    return text;
}

// printf into a string: each piece of a line is short, the whole line need not be.
template <class... Args> std::string Printf(const char* format, Args... args) {
    char text[160];
    const int n = std::snprintf(text, sizeof text, format, args...);
    // snprintf returns the length it wanted to write, which can exceed the buffer, or a negative
    // number on error. The clamp turns these into the 159 characters really stored and into an
    // empty string.
    return std::string(text, static_cast<std::size_t>(std::clamp(n, 0, int(sizeof text) - 1)));
}

// Builds the text form of one setting from short pieces. withP1 leaves out both P1 parts when no
// P1 target was given, since the setting's P1 members then carry no result to show.
std::string Line(const DividerSetting& s, bool withP1) {
    std::string line = Printf("M=%d N=%d P0=%d", s.m, s.n, s.p0);
    if (withP1) {
        line += Printf(" P1=%d", s.p1);
    }
    line += Printf("  P0 %.6f MHz (%+.3f ppm)", s.outP0, s.errorP0);
    if (withP1) {
        line += Printf("  P1 %.6f MHz (%+.3f ppm)", s.outP1, s.errorP1);
    }
    line += Printf("  PLL %.3f MHz  VCO %.3f MHz  ", s.pllMhz, s.vcoMhz);
    // With no inductor the margin is negative, so its sign is turned round to print a distance:
    // -12.5 reads as 12.500 MHz outside the nearest range.
    if (s.inductors.empty()) {
        return line + Printf("inductor none (%.3f MHz outside the nearest range)", -s.marginMhz);
    }
    line += Printf("inductor %u (%.3f MHz inside", s.inductors.front(), s.marginMhz);
    if (s.inductors.size() > 1) {
        // The braces build a new vector from the second code to the end, so the first, already
        // named on the line, is not repeated.
        line += "; also " + Codes({s.inductors.begin() + 1, s.inductors.end()});
    }
    return line + ")";
}

// "M=1 N=10 P0=8", the setting as the plan lists it.
std::string Dividers(const DividerSetting& s, bool withP1) {
    std::string text =
        "M=" + std::to_string(s.m) + " N=" + std::to_string(s.n) + " P0=" + std::to_string(s.p0);
    return withP1 ? text + " P1=" + std::to_string(s.p1) : text;
}

// Prints as many decimals as the value's own scale: 25 with scale 2 comes out as "25.00".
std::string Mhz(const DecimalMhz& d) {
    return Printf("%.*f", d.scale, d.value());
}

// One setting; without --p1 its P1 members are null.
Json SettingJson(const DividerSetting& s, bool withP1, bool withinBound) {
    // Keeps the P1 keys in the object and only makes their values null, so every setting has the
    // same shape with or without --p1.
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
        {"pll_mhz", s.pllMhz},
        {"vco_mhz", s.vcoMhz},
        {"inductors", s.inductors},
        {"vco_margin_mhz", s.marginMhz},
        {"within_bound", withinBound},
    };
}

// What --apply wrote, on stderr: the setting, and the inductor when it changed.
void ReportWritten(Session& session, const DividerSetting& s, bool withP1,
                   const DividerApplied& applied) {
    std::string text =
        "plan --apply: wrote " + Dividers(s, withP1) + Printf(" (VCO %.3f MHz)", s.vcoMhz);
    // Three cases: a new inductor was written and is named with its old code; none holds the VCO
    // and the old one was kept; or the inductor already in place was left alone, and then nothing
    // is said about it.
    if (applied.inductorWritten) {
        const unsigned code = *applied.inductorWritten;
        text += "; inductor " + std::to_string(applied.inductorBefore) + " -> " +
                std::to_string(code) + " (" +
                std::string(InductorText(code, IsRevisionOne(RegisterImage[0]))) + ")";
    } else if (s.inductors.empty()) {
        text += "; no inductor's range holds this VCO, inductor " +
                std::to_string(applied.inductorBefore) + " kept";
    }
    session.Note(text);
}

// Only parses and checks; the search itself waits for the run function. That function captures the
// targets by value, because it is called after this one has returned.
Prepared PreparePlan(const Invocation& in) {
    const ScannedArguments scanned = ScanArguments(in.args, kOptions);
    if (std::string error = OptionsOnlyError(scanned); !error.empty()) {
        return Prepared::Usage(error);
    }
    DividerTargets targets;
    // Reads one frequency option into out. It returns false with error filled in both when the
    // option is missing and when its text is bad, so --p1, which may be absent, is tested with has
    // before this is called.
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
    DecimalMhz p0;
    // The || stops at the first failure, so the error reported is the one for --fin when both
    // options are wrong.
    if (!frequency("--fin", targets.fin, error) || !frequency("--p0", p0, error)) {
        return Prepared::Usage(error);
    }
    targets.p0 = p0;
    if (scanned.has("--p1")) {
        DecimalMhz p1;
        if (!frequency("--p1", p1, error)) {
            return Prepared::Usage(error);
        }
        targets.p1 = p1;
    }
    if (const std::optional<std::string> ppm = scanned.value("--ppm")) {
        const NumberArgument n = ParseNumberArgument("--ppm", *ppm, 1'000'000, RangeShown::Decimal);
        if (!n.value) {
            return Prepared::Usage(n.error);
        }
        // The parser has capped the value at 1,000,000, so the narrowing loses nothing.
        targets.ppm = static_cast<std::uint32_t>(*n.value);
    }
    const bool apply = scanned.has("--apply");
    targets.anyVco = scanned.has("--any-vco");

    Prepared prepared;
    // The search is pure calculation, so a plan without --apply can run with no board attached.
    prepared.needsBoard = apply;
    prepared.run = [targets, apply](Session& session) {
        const DividerPlan plan = PlanDividers(targets);
        const bool withP1 = targets.p1.has_value();
        // Two different notes: an empty list means that no setting gets the VCO into a range,
        // while a filled one holds the nearest settings, which are still printed below.
        if (!plan.met) {
            if (plan.settings.empty()) {
                const VcoRange all = AllVcoRanges();
                session.Note("plan: at Fin " + Mhz(targets.fin) +
                             " MHz no divider setting puts the VCO (2 x Fin x N / M) inside an "
                             "inductor's range, " +
                             std::to_string(all.lowMhz) + "-" + std::to_string(all.highMhz) +
                             " MHz; --any-vco lists the settings outside them");
            } else {
                // The bound that takes the nearest, when --ppm can say it.
                const double needed = std::ceil(plan.settings.front().worstPpm);
                session.Note("plan: no setting meets the targets within " +
                             std::to_string(targets.ppm) + " ppm; the nearest follow" +
                             (needed <= 1'000'000
                                  ? " (--ppm " + std::to_string(static_cast<long>(needed)) +
                                        " takes the first)"
                                  : std::string()));
            }
        }
        Json document;
        if (session.json()) {
            Json settings = Json::array();
            for (const DividerSetting& s : plan.settings) {
                settings.push_back(SettingJson(s, withP1, plan.met));
            }
            document = {{"settings", std::move(settings)}};
            // With --apply the set's report joins the same document.
            if (!apply || !plan.met) {
                session.PrintJson(document);
            }
        } else {
            for (const DividerSetting& s : plan.settings) {
                session.Print(Line(s, withP1));
            }
        }
        // Has to stay ahead of the --apply branch: the settings listed here miss the bound and
        // must not be written.
        if (!plan.met) {
            return static_cast<int>(kExitBoardFailed);
        }
        if (!apply) {
            return static_cast<int>(kExitDone);
        }
        // The list is sorted best first, so the front is the setting to write. The targets go
        // along with it, as they say whether P1 is part of the request.
        const DividerApplied applied = ApplyDividerSetting(plan.settings.front(), targets);
        const int status =
            ReportApplied(session, "plan --apply", applied.result, std::move(document));
        // The summary says "wrote", so it is printed only when the report came back as done. For
        // any other status ReportApplied's result is returned alone.
        if (status == kExitDone) {
            ReportWritten(session, plan.settings.front(), withP1, applied);
        }
        return status;
    };
    return prepared;
}

const CommandRegistration kPlan{{"plan",
                                 "--fin MHZ --p0 MHZ [--p1 MHZ] [--ppm N] [--any-vco] [--apply]",
                                 "divider settings for target frequencies", kHelp, &PreparePlan}};

} // namespace
