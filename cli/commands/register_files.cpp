// SPDX-License-Identifier: MIT
// save, load, diff, export: register sets as files (.cbregs), compared with each other or with the
// chip, and exported for firmware and spreadsheets.
#include "cli/arguments.h"
#include "cli/assignments.h"
#include "cli/command.h"
#include "cli/field_set.h"
#include "cli/registers_json.h"
#include "cli/session.h"
#include "model/atomic_file.h"
#include "model/register_image.h"
#include "model/register_set_file.h"
#include "ops/register_ops.h"
#include "ops/register_set_origin.h"

#include <cstdio>
#include <optional>

namespace {

using Registers = std::span<const std::uint8_t, 8>;

// Empty both for no word and for two or more, so save and load can each answer with their own
// message for either mistake.
std::optional<std::string> OneWord(const ScannedArguments& scanned) {
    if (scanned.words.size() != 1)
        return std::nullopt;
    return scanned.words[0];
}

// A refused file is a usage error: it is read before the board is opened, so nothing is sent.
Prepared Refused(const std::string& path, const RegisterSetParse& parsed) {
    // For load, where the user needs to know that the chip was left alone. diff and export word
    // their refusals without that ending, since they do not write registers.
    return Prepared::Usage(path + ": " + parsed.error.Describe() + "; nothing was written");
}

constexpr char kSaveHelp[] =
    "One register read; the eight registers go into FILE with every field as a comment, the\n"
    "chip's part, the board and the time. FILE is put in place only when whole, so it is\n"
    "either whole and new or as it was; a replaced FILE keeps its mode. The extension .cbregs\n"
    "is the usual one.\n";

Prepared PrepareSave(const Invocation& in) {
    const ScannedArguments scanned = ScanArguments(in.args);
    if (!scanned.error.empty())
        return Prepared::Usage(scanned.error);
    const auto path = OneWord(scanned);
    if (!path)
        return Prepared::Usage("give one FILE to save to");
    Prepared prepared;
    prepared.writesFile = *path;
    prepared.run = [path = *path](Session& session) {
        const ChipSetSaveResult saved = SaveChipRegisterSet(path);
        if (saved.outcome == ChipSetSave::ReadFailed)
            return session.Fail("save", "the chip did not answer the register read");
        if (saved.outcome == ChipSetSave::WriteFailed)
            return session.Fail("save", saved.error);
        if (session.json()) {
            session.PrintJson({{"file", path}, {"registers", RegisterImage}});
        }
        return static_cast<int>(kExitDone);
    };
    return prepared;
}

constexpr char kLoadHelp[] =
    "FILE is read and checked first (all eight registers exactly once, each 0 to 255, no unknown\n"
    "line, a format version this program reads); a refused file names its line and reason and\n"
    "nothing is sent. Then, as `set` does: one register read, every bit of the file but the\n"
    "chip's status written (bits that belong to no field too), one write of all eight\n"
    "registers, one read back compared in those bits. Asks first on a terminal unless -y.\n";

// Unlike save, the file is read here and not in run, so a refused file ends the command before the
// question is asked and before a write can start.
Prepared PrepareLoad(const Invocation& in) {
    const ScannedArguments scanned = ScanArguments(in.args);
    if (!scanned.error.empty())
        return Prepared::Usage(scanned.error);
    const auto path = OneWord(scanned);
    if (!path)
        return Prepared::Usage("give one FILE to load");
    const RegisterSetParse parsed = ReadRegisterSetFile(*path);
    if (!parsed.registers)
        return Refused(*path, parsed);
    Prepared prepared;
    // The question names the file as typed. It is set only after the file has parsed, so the user
    // is not asked about one that would be refused.
    prepared.confirm = "Write the register set " + *path + " to the chip?";
    // Captures the parsed bytes and not the path: what is written is what was checked, even if the
    // file changes while the question waits for its answer.
    prepared.run = [registers = *parsed.registers](Session& session) {
        return ReportApplied(session, "load", ApplyRegisterSet(registers));
    };
    return prepared;
}

constexpr char kDiffHelp[] =
    "Field by field, A against B (B defaults to the chip, read once). Each differing field on a\n"
    "line: 'FIELD: A -> B', bits that belong to no field as 'R2 bits 7:6: 3 -> 0'. PLL Lock,\n"
    "Revision and Mode are the chip's status, not part of a set, and are not compared. Exit status "
    "as diff's: 0 when every field is equal, 1 when some\n"
    "differ (also when the chip's read fails, said on stderr), 2 for a refused file.\n";

Prepared PrepareDiff(const Invocation& in) {
    const ScannedArguments scanned = ScanArguments(in.args);
    if (!scanned.error.empty())
        return Prepared::Usage(scanned.error);
    if (scanned.words.empty() || scanned.words.size() > 2)
        return Prepared::Usage("give FILE A, and FILE B or nothing for the chip");
    std::vector<RegisterBytes> sets;
    for (const std::string& path : scanned.words) {
        const RegisterSetParse parsed = ReadRegisterSetFile(path);
        if (!parsed.registers)
            return Prepared::Usage(path + ": " + parsed.error.Describe());
        sets.push_back(*parsed.registers);
    }
    Prepared prepared;
    prepared.needsBoard = sets.size() == 1;
    prepared.run = [sets](Session& session) {
        RegisterBytes b{};
        if (sets.size() == 2) {
            b = sets[1];
        } else {
            if (const int status = ReadChipRegisters(session, "diff"); status != kExitDone)
                return status;
            std::copy(std::begin(RegisterImage), std::end(RegisterImage), b.begin());
        }
        const auto differences = DiffRegisterSets(sets[0], b);
        if (session.json()) {
            Json list = Json::array();
            for (const FieldDifference& d : differences) {
                // A run of bits no field covers has a name of its own ("R1 bits 7:6").
                list.push_back(
                    {{"field", d.name}, {"key", JsonKey(d.name)}, {"a", d.a}, {"b", d.b}});
            }
            session.PrintJson({{"equal", differences.empty()}, {"differences", std::move(list)}});
        } else {
            for (const FieldDifference& d : differences) {
                session.Print(d.name + ": " + std::to_string(d.a) + " -> " + std::to_string(d.b));
            }
        }
        return static_cast<int>(differences.empty() ? kExitDone : kExitBoardFailed);
    };
    return prepared;
}

// All three take a value. Only --format is required; the other two have the chip and standard
// output as their defaults.
constexpr CommandOption kExportOptions[] = {{"--format", true}, {"--from", true}, {"-o", true}};

constexpr char kExportHelp[] =
    "The chip's registers (one read), or those of --from FILE, as:\n"
    "  c     a C header: a #define per register and per field, and the array of R0..R7\n"
    "  csv   field,register,bits,value, a row per field\n"
    "  json  the document `regs --json` prints\n"
    "on standard output, or into OUT (-o; put in place only when whole).\n";

Prepared PrepareExport(const Invocation& in) {
    const ScannedArguments scanned = ScanArguments(in.args, kExportOptions);
    if (std::string error = OptionsOnlyError(scanned); !error.empty())
        return Prepared::Usage(error);
    const std::string format = scanned.value("--format").value_or("");
    if (format != "c" && format != "csv" && format != "json")
        return Prepared::Usage("--format must be c, csv or json");
    std::optional<RegisterBytes> fromFile;
    if (const auto from = scanned.value("--from")) {
        const RegisterSetParse parsed = ReadRegisterSetFile(*from);
        if (!parsed.registers)
            return Prepared::Usage(*from + ": " + parsed.error.Describe());
        fromFile = parsed.registers;
    }
    Prepared prepared;
    prepared.needsBoard = !fromFile;
    prepared.writesFile = scanned.value("-o").value_or("");
    prepared.run = [format, fromFile, out = scanned.value("-o")](Session& session) {
        RegisterBytes registers{};
        RegisterSetOrigin origin;
        if (fromFile) {
            registers = *fromFile;
        } else {
            if (const int status = ReadChipRegisters(session, "export"); status != kExitDone)
                return status;
            std::copy(std::begin(RegisterImage), std::end(RegisterImage), registers.begin());
            origin = RegisterSetOriginOf(RegisterImage);
        }
        std::string text;
        if (format == "c")
            text = ExportRegisterSetC(registers, origin);
        else if (format == "csv")
            text = ExportRegisterSetCsv(registers);
        else
            text = JsonText(RegistersJson(registers)) + "\n";
        if (out) {
            if (const std::string error = WriteFileAtomically(*out, text); !error.empty())
                return session.Fail("export", error);
            if (session.json())
                session.PrintJson({{"format", format}, {"file", *out}});
        } else if (session.json() && format != "json") {
            // One document still: the header or the rows as its text.
            session.PrintJson({{"format", format}, {"text", text}});
        } else {
            std::fputs(text.c_str(), stdout);
        }
        return static_cast<int>(kExitDone);
    };
    return prepared;
}

const CommandRegistration kSave{
    {"save", "FILE", "the chip's registers into a register-set file", kSaveHelp, &PrepareSave}};
const CommandRegistration kLoad{
    {"load", "FILE", "a register-set file into the chip, read back", kLoadHelp, &PrepareLoad}};
const CommandRegistration kDiff{
    {"diff", "A [B]", "register sets field by field (B: the chip)", kDiffHelp, &PrepareDiff}};
const CommandRegistration kExport{{"export", "--format c|csv|json [--from FILE] [-o OUT]",
                                   "registers as a C header, CSV or JSON", kExportHelp,
                                   &PrepareExport}};

} // namespace
