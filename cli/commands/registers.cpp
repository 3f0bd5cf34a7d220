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
#include "ops/diagram_texts.h"
#include "ops/divider_plan.h"
#include "ops/register_ops.h"

namespace {

// The fields as scripts type them, for `get --help`, `set --help` and the shell completion.
const std::string& FieldList() {
    static const std::string list = [] {
        // The completion reads the names below "Fields:".
        std::string text = "Fields: in register and bit order (R0 bit 0 first), as `regs` lists "
                           "them\n";
        for (const Field* field : AllFields()) {
            text += "  " + TypedFieldName(*field) + "\n";
        }
        return text;
    }();
    return list;
}

constexpr char kRegsHelp[] =
    "One register read: R0..R7 as bytes, then every field in register and bit order (R0 bit 0\n"
    "first, as register-set files list them), in decimal: 'Divider N: 5' lines, or on a terminal\n"
    "a table with each field's register, bits and meaning ('divide by 10'). --json:\n"
    "{\"registers\": [8 ints], \"fields\": {\"inductor\": 0, ..., \"divider_n\": 5, ...}}.\n";

Prepared PrepareRegs(const Invocation& in) {
    if (std::string error = OptionsOnlyError(ScanArguments(in.args)); !error.empty()) {
        return Prepared::Usage(error);
    }
    Prepared prepared;
    prepared.run = [](Session& session) {
        if (const int status = ReadChipRegisters(session, "regs"); status != kExitDone) {
            return status;
        }
        const std::span<const std::uint8_t, 8> registers(RegisterImage, 8);
        if (session.json()) {
            session.PrintJson(RegistersJson(registers));
            return static_cast<int>(kExitDone);
        }
        for (int r = 0; r < kRegisterCount; ++r) {
            session.Print("R" + std::to_string(r) + " " + FormatByte(RegisterImage[r]));
        }
        PrintFields(session, registers);
        return static_cast<int>(kExitDone);
    };
    return prepared;
}

Prepared PrepareGet(const Invocation& in) {
    const ScannedArguments scanned = ScanArguments(in.args);
    if (!scanned.error.empty()) {
        return Prepared::Usage(scanned.error);
    }
    if (scanned.words.empty()) {
        return Prepared::Usage("name at least one FIELD");
    }
    std::vector<const Field*> wanted;
    for (const std::string& name : scanned.words) {
        const FieldLookup lookup = LookUpField(name);
        if (lookup.field == nullptr) {
            return Prepared::Usage(lookup.error);
        }
        wanted.push_back(lookup.field);
    }
    Prepared prepared;
    prepared.run = [wanted](Session& session) {
        if (const int status = ReadChipRegisters(session, "get"); status != kExitDone) {
            return status;
        }
        if (session.json()) {
            Json fields = Json::object();
            for (const Field* field : wanted) {
                fields[JsonFieldKey(*field)] = Decode(*field);
            }
            session.PrintJson({{"fields", std::move(fields)}});
        } else {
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
    "chip's status and cannot be set; a field may be named once. A divider code that names no\n"
    "divisor (Divider N 10..15, Divider P0 and P1 11..15) is refused unless --raw.\n"
    "\n"
    "  --raw   write such codes too, as the register page does\n";

constexpr CommandOption kSetOptions[] = {{"--raw", false}};

Prepared PrepareSet(const Invocation& in) {
    const ScannedArguments scanned = ScanArguments(in.args, kSetOptions);
    if (!scanned.error.empty()) {
        return Prepared::Usage(scanned.error);
    }
    if (scanned.words.empty()) {
        return Prepared::Usage("give at least one FIELD=VALUE");
    }
    ParsedAssignments parsed = ParseAssignments(scanned.words, scanned.has("--raw"));
    if (!parsed.error.empty()) {
        return Prepared::Usage(parsed.error);
    }
    Prepared prepared;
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
    "is outside the range of the chip's inductor (the setting cannot lock), as the page says.\n"
    "--json: {\"fin_mhz\": 25, \"p0_mhz\": 62.5, ..., \"p0_text\": \"62.500\", ..., \"vco_mhz\",\n"
    "\"vco_warning\"} (see the man page).\n";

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
    const FrequencyArgument f = ParseFrequencyArgument("--fin", *fin);
    if (!f.value) {
        return Prepared::Usage(f.error);
    }
    Prepared prepared;
    prepared.run = [fin = *fin, finMhz = f.value->value()](Session& session) {
        if (const int status = ReadChipRegisters(session, "freq"); status != kExitDone) {
            return status;
        }
        const DiagramTexts plan = ComputeDiagramTexts(RegisterImage, fin);
        if (session.json()) {
            Json document =
                FrequenciesJson(std::span<const std::uint8_t, 8>(RegisterImage, 8), plan, finMhz);
            WriteVcoJson(document, plan);
            session.PrintJson(document);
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
const CommandRegistration kSet{{"set", "[--raw] FIELD=VALUE...",
                                "write fields, read back and compare", kSetHelpWithFields,
                                &PrepareSet}};
const CommandRegistration kFreq{
    {"freq", "--fin MHZ", "divider captions and output frequencies", kFreqHelp, &PrepareFreq}};

} // namespace
