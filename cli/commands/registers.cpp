// SPDX-License-Identifier: MIT
// regs, get, set, freq: the chip's registers by field, and the frequencies they give.
#include "cli/arguments.h"
#include "cli/assignments.h"
#include "cli/command.h"
#include "cli/field_set.h"
#include "cli/format.h"
#include "cli/numbers.h"
#include "cli/registers_json.h"
#include "cli/session.h"
#include "cli/vco_report.h"
#include "ops/divider_plan.h"
#include "ops/frequency_plan.h"
#include "ops/register_ops.h"

namespace {

// The fields as scripts type them, for `get --help`, `set --help` and the shell completion.
const std::string& FieldList() {
    // Built on the first call and then kept. Being local to the function, it is ready even when
    // the help strings further down ask for it during static initialisation, whatever else has
    // been set up by then.
    static const std::string list = [] {
        std::string text = "Fields:\n";
        for (const Field* field : AllFields()) {
            text += "  " + TypedFieldName(*field) + "\n";
        }
        return text;
    }();
    return list;
}

constexpr char kRegsHelp[] =
    "One register read: R0..R7 as bytes, then every field in the register page's order (then\n"
    "Force PLL Lock, the block-diagram page's check box), in decimal. --json: {\"registers\": [8 "
    "ints], \"fields\": {\"Divider N\": 5, ...}}.\n";

// Takes no words or options of its own. Everything it shows comes from a single read, so the bytes
// and the decoded fields belong to the same moment.
Prepared PrepareRegs(const Invocation& in) {
    if (std::string error = OptionsOnlyError(ScanArguments(in.args)); !error.empty()) {
        return Prepared::Usage(error);
    }
    Prepared prepared;
    prepared.run = [](Session& session) {
        // ReadChipRegisters fills the shared RegisterImage. On failure its status is returned
        // before any printing, so old contents are not shown as the chip's.
        if (const int status = ReadChipRegisters(session, "regs"); status != kExitDone) {
            return status;
        }
        if (session.json()) {
            // The span is a view of RegisterImage and not a copy; the 8 must match the fixed
            // extent in its type.
            session.PrintJson(RegistersJson(std::span<const std::uint8_t, 8>(RegisterImage, 8)));
            return static_cast<int>(kExitDone);
        }
        for (int r = 0; r < kRegisterCount; ++r) {
            session.Print("R" + std::to_string(r) + " " + FormatByte(RegisterImage[r]));
        }
        // Decode is given just the field and works on the shared image, so this loop depends on
        // the read above.
        for (const Field* field : AllFields()) {
            session.Print(std::string(field->name) + ": " + std::to_string(Decode(*field)));
        }
        return static_cast<int>(kExitDone);
    };
    return prepared;
}

// Looks up the names before a session exists and keeps them as Field pointers, so run has only to
// read once and decode.
Prepared PrepareGet(const Invocation& in) {
    const ScannedArguments scanned = ScanArguments(in.args);
    if (!scanned.error.empty()) {
        return Prepared::Usage(scanned.error);
    }
    if (scanned.words.empty()) {
        return Prepared::Usage("name at least one FIELD");
    }
    std::vector<const Field*> wanted;
    // The first unknown name ends the command, even if other names were good; a script gets all
    // the values it asked for or a usage error.
    for (const std::string& name : scanned.words) {
        const FieldLookup lookup = LookUpField(name);
        if (lookup.field == nullptr) {
            return Prepared::Usage(lookup.error);
        }
        wanted.push_back(lookup.field);
    }
    Prepared prepared;
    // The vector is copied but the Field objects are not, so they must outlive the lambda.
    prepared.run = [wanted](Session& session) {
        if (const int status = ReadChipRegisters(session, "get"); status != kExitDone) {
            return status;
        }
        if (session.json()) {
            JsonWriter json;
            json.BeginObject();
            // Keyed by the field's own name and not by what the user typed, so the keys stay the
            // same however the name was spelled.
            for (const Field* field : wanted) {
                json.Key(field->name).Int(Decode(*field));
            }
            json.EndObject();
            session.PrintJson(json);
        } else {
            // Bare values in the order of the arguments, as a script would read them: asking for
            // Divider N and then Divider M, with 5 and 1 in the chip, prints 5 and then 1. A name
            // given twice prints twice.
            for (const Field* field : wanted) {
                session.Print(std::to_string(Decode(*field)));
            }
        }
        return static_cast<int>(kExitDone);
    };
    return prepared;
}

constexpr char kSetHelp[] =
    "One register read, every assignment encoded into its field, one write of all eight\n"
    "registers, one read back. Registers that read back otherwise are named and the exit status\n"
    "is 1. Values are C literals and must fit their field; PLL Lock, Mode and Revision are the\n"
    "chip's status and cannot be set.\n";

// Parses every FIELD=VALUE up front, so one bad assignment refuses the whole command and none of
// the good ones is written.
Prepared PrepareSet(const Invocation& in) {
    const ScannedArguments scanned = ScanArguments(in.args);
    if (!scanned.error.empty()) {
        return Prepared::Usage(scanned.error);
    }
    if (scanned.words.empty()) {
        return Prepared::Usage("give at least one FIELD=VALUE");
    }
    ParsedAssignments parsed = ParseAssignments(scanned.words);
    if (!parsed.error.empty()) {
        return Prepared::Usage(parsed.error);
    }
    Prepared prepared;
    // Moved rather than copied, which is why parsed is not const. It is done after the error check
    // and parsed is not used again.
    prepared.run = [assignments = std::move(parsed.assignments)](Session& session) {
        return ApplyAssignments(session, "set", assignments);
    };
    return prepared;
}

constexpr CommandOption kFreqOptions[] = {{"--fin", true}};

constexpr char kFreqHelp[] =
    "The divider captions and the three output frequencies for the chip's registers and the\n"
    "input frequency, as the block-diagram page shows them (a caption's two lines on one);\n"
    "then, with the PLL enabled, the VCO (2 x Fin x N / M), and on stderr a warning when it\n"
    "is outside the range of the chip's inductor (the setting cannot lock), as the page says.\n";

// Takes its text by value and changes that copy, leaving the plan's caption alone. A line break
// becomes one blank, so "a\nb" turns into "a b" with its length unchanged.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return text;
}

Prepared PrepareFreq(const Invocation& in) {
    const ScannedArguments scanned = ScanArguments(in.args, kFreqOptions);
    if (std::string error = OptionsOnlyError(scanned); !error.empty()) {
        return Prepared::Usage(error);
    }
    const std::optional<std::string> fin = scanned.value("--fin");
    if (!fin) {
        return Prepared::Usage("--fin MHZ is required");
    }
    // Parsed only to refuse bad input before the board is used. The number is dropped, and run
    // hands the original text to ComputeFrequencyPlan.
    if (const FrequencyArgument f = ParseFrequencyArgument("--fin", *fin); !f.value) {
        return Prepared::Usage(f.error);
    }
    Prepared prepared;
    prepared.run = [fin = *fin](Session& session) {
        if (const int status = ReadChipRegisters(session, "freq"); status != kExitDone) {
            return status;
        }
        // Reads RegisterImage, so it must follow the successful read above; with an earlier image
        // the frequencies would belong to old dividers.
        const FrequencyPlan plan = ComputeFrequencyPlan(RegisterImage, fin);
        if (session.json()) {
            JsonWriter json;
            // The captions sit in an object of their own because P0 and P1 are also the keys of
            // the output frequencies one level up. They keep their line breaks here; the plain
            // output flattens them with OneLine.
            json.BeginObject().Key("captions").BeginObject();
            json.Key("M").String(plan.captionM).Key("N").String(plan.captionN);
            json.Key("P1").String(plan.captionP1).Key("P0").String(plan.captionP0);
            json.EndObject();
            json.Key("P0").String(plan.outP0).Key("P1").String(plan.outP1);
            json.Key("YP/N[10]").String(plan.out10);
            WriteVcoJson(json, plan);
            json.EndObject();
            session.PrintJson(json);
            // Given in both output forms, and it does not change the exit status: a VCO outside
            // its range still ends with kExitDone, so a script that cares must look at the VCO
            // data.
            NoteVcoWarning(session, "freq", plan);
            return static_cast<int>(kExitDone);
        }
        session.Print(OneLine(plan.captionM));
        session.Print(OneLine(plan.captionN));
        session.Print(OneLine(plan.captionP1));
        session.Print(OneLine(plan.captionP0));
        session.Print("P0: " + plan.outP0);
        session.Print("P1: " + plan.outP1);
        session.Print("YP/N[10]: " + plan.out10);
        PrintVco(session, plan);
        NoteVcoWarning(session, "freq", plan);
        return static_cast<int>(kExitDone);
    };
    return prepared;
}

// Both help strings stand above the registrations on purpose: objects in one source file are
// initialised from top to bottom, so kGet and kSet find them complete.
const std::string kGetHelp = "Each field's decimal value from one register read, one per line.\n"
                             "Names are matched case-insensitively with blanks, '-', '_', '/',\n"
                             "'[' and ']' ignored.\n\n" +
                             FieldList();
// kSetHelp is a char array, and two of those cannot be joined with +; making it a std::string
// first is what lets the rest be appended.
const std::string kSetHelpWithFields = std::string(kSetHelp) + "\n" + FieldList();

const CommandRegistration kRegs{
    {"regs", "", "the eight registers and every field", kRegsHelp, &PrepareRegs}};
const CommandRegistration kGet{
    {"get", "FIELD...", "fields' values in decimal", kGetHelp, &PrepareGet}};
const CommandRegistration kSet{{"set", "FIELD=VALUE...", "write fields, read back and compare",
                                kSetHelpWithFields, &PrepareSet}};
const CommandRegistration kFreq{
    {"freq", "--fin MHZ", "divider captions and output frequencies", kFreqHelp, &PrepareFreq}};

} // namespace
