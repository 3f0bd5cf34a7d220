// SPDX-License-Identifier: MIT
#include "model/register_set_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "model/number_text.h"
#include "model/register_image.h"

namespace {

// UTC, so the stamp does not depend on the machine's time zone. FormatRegisterSet() uses it when
// the origin gives no time.
std::string NowUtc() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The result is a view into the caller's text and must not outlive it. Carriage returns are not
// stripped here; ParseRegisterSet() removes one at the line end itself.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

RegisterSetParse Refuse(int line, std::string reason) {
    RegisterSetParse result;
    result.error = {line, std::move(reason)};
    return result;
}

std::string DividerMeaning(std::optional<int> divisor) {
    return divisor ? "divide by " + std::to_string(*divisor) : std::string("no divisor");
}

// "YP/YN [4]" -> "YP_YN_4": a C identifier part from a field's label.
std::string MacroName(std::string_view name) {
    std::string out;
    for (char c : name) {
        // Plain ASCII ranges keep the macro names independent of the process locale.
        const bool alnum =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum)
            out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    // A run of other characters gives one underscore, so the closing bracket of "YP/YN [4]" leaves
    // a trailing one to drop here.
    while (!out.empty() && out.back() == '_')
        out.pop_back();
    return out;
}

std::string BitsText(const Field& field) {
    // Divider M, low bit 4 and width 2, gives "5:4"; a one-bit field gives just its number.
    const int high = field.lowBit + field.width - 1;
    if (high == field.lowBit)
        return std::to_string(high);
    return std::to_string(high) + ":" + std::to_string(field.lowBit);
}

// A comment line must not end the comment or start a directive: keep origin texts printable.
std::string CommentSafe(std::string_view text) {
    std::string out;
    // A newline in an origin text would put what follows on a line outside the # comment, where
    // ParseRegisterSet() would take it for a register line.
    for (char c : text)
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    return out;
}

// One field's meaning as the file's comment shows it: "divide by 10", "on", an inductor text.
std::string FieldMeaning(std::size_t fieldIndex, std::span<const std::uint8_t, 8> registers) {
    const Field& field = FieldTable()[fieldIndex];
    const unsigned value = Decode(field, registers.data());
    // Fields are recognised by label, so changing a label in one place in the field definitions
    // carries through here. The inductor text also depends on the revision, which is read from the
    // same R0.
    if (field.name == fields::Inductor.name)
        return std::string(InductorText(value, IsRevisionOne(registers[0])));
    if (field.name == fields::DividerM.name)
        return DividerMeaning(DividerM(value));
    if (field.name == fields::DividerN.name)
        return DividerMeaning(DividerN(value));
    if (field.name == fields::DividerP0.name || field.name == fields::DividerP1.name)
        return DividerMeaning(DividerP(value));
    // Must come before the status test below, since PLL Lock is a status field too and would get
    // the general text.
    if (field.name == fields::PllLock.name)
        return value ? "locked, status" : "not locked, status";
    if (IsStatusField(field))
        return "status, not written";
    if (field.width == 1)
        return value ? "on" : "off";
    // Wider fields without a table, such as the phase selects, have no meaning text, and
    // FormatRegisterSet() then leaves out the parentheses.
    return {};
}

} // namespace

std::string RegisterSetError::Describe() const {
    return line > 0 ? "line " + std::to_string(line) + ": " + reason : reason;
}

// Writes the form ParseRegisterSet() reads back: the magic line, an origin comment, the eight
// register lines, then the decoded fields. The magic line has to stay first because the parser
// accepts nothing before it.
std::string FormatRegisterSet(std::span<const std::uint8_t, 8> registers,
                              const RegisterSetOrigin& origin) {
    std::string text;
    text += std::string(kRegisterSetMagic) + " " + std::to_string(kRegisterSetVersion) + "\n";
    std::string from = "# Saved";
    if (!origin.part.empty())
        from += " from " + CommentSafe(origin.part);
    from += " revision " + std::to_string(Decode(fields::Revision, registers.data()));
    if (!origin.device.empty())
        from += " on " + CommentSafe(origin.device);
    from += " at " + (origin.savedAt.empty() ? NowUtc() : CommentSafe(origin.savedAt));
    text += from + "\n";
    // These lines carry the data. The bytes are stored whole, status bits included.
    for (int r = 0; r < kRegisterCount; ++r)
        text += "R" + std::to_string(r) + " = " + FormatByte(registers[r]) + "\n";
    text += "\n";
    const auto table = FieldTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The field lines are comments, so editing one by hand changes nothing when the file is
        // read; the Rn line has to be edited.
        text += "# " + std::string(table[i].name) + " = " +
                std::to_string(Decode(table[i], registers.data()));
        const std::string meaning = FieldMeaning(i, registers);
        if (!meaning.empty())
            text += " (" + meaning + ")";
        text += "\n";
    }
    return text;
}

// Goes through the text line by line and stops at the first problem, naming its line. Registers
// are collected in a local array and put in the result once all eight are known, so a refused file
// gives no partial set.
RegisterSetParse ParseRegisterSet(std::string_view text) {
    if (text.size() > kRegisterSetMaxBytes)
        return Refuse(0, "larger than " + std::to_string(kRegisterSetMaxBytes) + " bytes");
    if (text.find('\0') != std::string_view::npos)
        return Refuse(0, "not a text file");

    RegisterBytes registers{};
    // Holds the line each register was given on, 0 for not yet. Line numbers start at 1, so one
    // array serves both the duplicate and the missing check.
    std::array<int, 8> seenOnLine{};
    int lineNumber = 0;
    bool headerSeen = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline. npos + 1 would wrap to 0 and remove nothing, and the
        // loop would not end, hence the separate case.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        // Accepts files with CRLF line ends.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        if (!headerSeen) {
            const std::string_view header = Trim(line);
            // substr() clamps to the line's length, so a shorter line compares unequal instead of
            // failing.
            if (header.substr(0, kRegisterSetMagic.size()) != kRegisterSetMagic)
                return Refuse(lineNumber,
                              "not a Clockbench register set (the first line must be \"" +
                                  std::string(kRegisterSetMagic) + " " +
                                  std::to_string(kRegisterSetVersion) + "\")");
            const std::string_view version = Trim(header.substr(kRegisterSetMagic.size()));
            const auto number = ParseCLiteral(version);
            // The size test guards the index that follows it. Asking for a blank there refuses a
            // number written straight onto the magic word.
            if (version.empty() || header.size() == kRegisterSetMagic.size() ||
                header[kRegisterSetMagic.size()] != ' ' || !number)
                return Refuse(lineNumber, "the format version is missing or not a number");
            if (*number != static_cast<unsigned long>(kRegisterSetVersion))
                return Refuse(lineNumber, "format version " + std::string(version) +
                                              " is not supported (this program reads version " +
                                              std::to_string(kRegisterSetVersion) + ")");
            headerSeen = true;
            continue;
        }

        const std::string_view content = Trim(line);
        if (content.empty() || content.front() == '#')
            continue;
        // Without an '=' this is npos and the name is the whole line, which is harmless. The
        // refusal has to come before equals + 1 is used, as that would wrap to 0.
        const std::size_t equals = content.find('=');
        const std::string_view name = Trim(content.substr(0, equals));
        if (equals == std::string_view::npos)
            return Refuse(lineNumber, "expected \"Rn = value\" or a # comment");
        // The length is tested first so that both characters exist. Exactly one digit is allowed,
        // so "R07" is refused.
        if (name.size() != 2 || (name[0] != 'R' && name[0] != 'r') || name[1] < '0' ||
            name[1] > '7')
            return Refuse(lineNumber, "\"" + std::string(name) + "\" is not a register (R0 to R7)");
        const int reg = name[1] - '0';
        const std::string_view valueText = Trim(content.substr(equals + 1));
        // Parsed without an upper limit so that the two refusals differ: "300" is a number and
        // gets the range message, "-1" is not a number at all. A leading zero means octal, so
        // "010" is 8.
        const auto value = ParseCLiteral(valueText);
        if (!value)
            return Refuse(lineNumber, "\"" + std::string(valueText) + "\" is not a number for R" +
                                          std::to_string(reg));
        if (*value > 0xFF)
            return Refuse(lineNumber, "R" + std::to_string(reg) + " = " + std::string(valueText) +
                                          " is out of range (0 to 255)");
        // A second value is refused even when it equals the first; neither one silently wins.
        if (seenOnLine[reg] != 0)
            return Refuse(lineNumber, "R" + std::to_string(reg) +
                                          " is given again (first on line " +
                                          std::to_string(seenOnLine[reg]) + ")");
        seenOnLine[reg] = lineNumber;
        registers[reg] = static_cast<std::uint8_t>(*value);
    }
    // A first line either sets the flag or returns, so only empty text gets here.
    if (!headerSeen)
        return Refuse(0, "the file is empty");
    // There is no default for an absent register; the lowest-numbered one missing is reported.
    for (int r = 0; r < kRegisterCount; ++r) {
        if (seenOnLine[r] == 0)
            return Refuse(0, "R" + std::to_string(r) + " is missing");
    }
    RegisterSetParse result;
    result.registers = registers;
    return result;
}

RegisterSetParse ReadRegisterSetFile(const std::string& path) {
    // O_NONBLOCK: a FIFO named by mistake must not hang the program before fstat refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return Refuse(0, "cannot open " + path + ": " + std::strerror(errno));
    struct stat st {};
    // Checks the opened descriptor, not the path, so the file tested is the file read even if the
    // name is replaced in between.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Refuse(0, path + " is not a regular file");
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal may interrupt the read before it delivers data; that is no error and the read
        // is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close() may change errno, so it is saved for the message first.
            const int error = errno;
            ::close(fd);
            return Refuse(0, "cannot read " + path + ": " + std::strerror(error));
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Tested after each chunk, so the text held exceeds the limit by at most one buffer, even
        // if the file grows while it is read.
        if (text.size() > kRegisterSetMaxBytes) {
            ::close(fd);
            return Refuse(0, "larger than " + std::to_string(kRegisterSetMaxBytes) + " bytes");
        }
    }
    ::close(fd);
    return ParseRegisterSet(text);
}

// Gives the bits of a register that are not status. The status fields fill bits 7:3 of R0, so
// register 0 gives 0x07 and registers 1 to 7 give 0xFF.
std::uint8_t RegisterSetMask(int reg) {
    std::uint8_t status = 0;
    for (const Field& field : FieldTable()) {
        if (field.reg == reg && IsStatusField(field))
            status = static_cast<std::uint8_t>(status | field.byteMask());
    }
    return static_cast<std::uint8_t>(~status);
}

// Compares two sets in two passes: the named fields in table order, then the bits outside them,
// register by register. Differences in status fields are left out.
std::vector<FieldDifference> DiffRegisterSets(std::span<const std::uint8_t, 8> a,
                                              std::span<const std::uint8_t, 8> b) {
    std::vector<FieldDifference> differences;
    const auto table = FieldTable();
    std::array<std::uint8_t, 8> covered{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Status fields are marked before they are skipped; otherwise the second pass would report
        // their bits as uncovered.
        covered[table[i].reg] =
            static_cast<std::uint8_t>(covered[table[i].reg] | table[i].byteMask());
        if (IsStatusField(table[i]))
            continue;
        const unsigned va = Decode(table[i], a.data());
        const unsigned vb = Decode(table[i], b.data());
        if (va != vb)
            differences.push_back({i, va, vb, std::string(table[i].name)});
    }
    // Each run of bits no field covers, as if it were a field of its own.
    for (int r = 0; r < kRegisterCount; ++r) {
        // Steps over covered bits one at a time and takes uncovered ones as whole runs. The fields
        // of R7 cover 0xBF, leaving "R7 bit 6"; those of R1 cover 0x3F, leaving "R1 bits 7:6".
        for (int low = 0; low < 8;) {
            if (covered[r] & (1u << low)) {
                ++low;
                continue;
            }
            int width = 1;
            // The bound is tested first so that no bit past 7 is looked up.
            while (low + width < 8 && !(covered[r] & (1u << (low + width))))
                ++width;
            const Field spare{"", r, low, width};
            const unsigned va = Decode(spare, a.data());
            const unsigned vb = Decode(spare, b.data());
            // These entries carry the table size as their index, which is no valid field, so a
            // caller must check it before indexing FieldTable().
            if (va != vb)
                differences.push_back({table.size(), va, vb,
                                       "R" + std::to_string(r) + (width == 1 ? " bit " : " bits ") +
                                           BitsText(spare)});
            low += width;
        }
    }
    return differences;
}

std::string ExportRegisterSetC(std::span<const std::uint8_t, 8> registers,
                               const RegisterSetOrigin& origin) {
    std::string text;
    text += "/* Orvane register set, written by Clockbench.\n";
    if (!origin.part.empty())
        text += " * Part: " + CommentSafe(origin.part) + "\n";
    text += " * Registers R0..R7 are written whole at I2C sub-address 0x80. */\n";
    text += "#ifndef CLOCKBENCH_REGISTER_SET_H\n#define CLOCKBENCH_REGISTER_SET_H\n\n";
    text += "#include <stdint.h>\n\n";
    text += "#define CLOCKBENCH_REGISTER_BASE 0x80\n#define CLOCKBENCH_REGISTER_COUNT 8\n\n";
    // The array at the end is built from these macros, so changing one in the exported header
    // changes the array too. The field macros further down are separate numbers and do not follow.
    for (int r = 0; r < kRegisterCount; ++r)
        text += "#define CLOCKBENCH_R" + std::to_string(r) + " " + FormatByte(registers[r]) + "\n";
    text += "\n";
    const auto table = FieldTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        // "YP/YN [4]" becomes CLOCKBENCH_FIELD_YP_YN_4. The value is the decoded code, not the
        // divisor it stands for, and is not shifted into place.
        text += "#define CLOCKBENCH_FIELD_" + MacroName(table[i].name) + " " +
                std::to_string(Decode(table[i], registers.data())) + "u /* " +
                std::string(table[i].name) + ", R" + std::to_string(table[i].reg) + " bits " +
                BitsText(table[i]) + " */\n";
    }
    text += "\nstatic const uint8_t clockbench_registers[CLOCKBENCH_REGISTER_COUNT] = {\n   ";
    // The last element gets no comma.
    for (int r = 0; r < kRegisterCount; ++r)
        text += " CLOCKBENCH_R" + std::to_string(r) + (r + 1 < kRegisterCount ? "," : "");
    text += "\n};\n\n#endif\n";
    return text;
}

// One row per field, such as "Divider M,R7,5:4,1" for R7 = 0x95. Nothing is quoted, which works
// because the labels contain no commas or quotes; a new label must keep to that. Bits that belong
// to no field do not appear.
std::string ExportRegisterSetCsv(std::span<const std::uint8_t, 8> registers) {
    std::string text = "field,register,bits,value\n";
    for (const Field& field : FieldTable()) {
        text += std::string(field.name) + ",R" + std::to_string(field.reg) + "," + BitsText(field) +
                "," + std::to_string(Decode(field, registers.data())) + "\n";
    }
    return text;
}
