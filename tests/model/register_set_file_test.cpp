// SPDX-License-Identifier: MIT
#include "model/atomic_file.h"
#include "model/register_image.h"
#include "model/register_set_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Takes a register set through formatting, parsing, writing to disk, reading back, comparing and
// exporting. Format and parse tests work on strings alone, while those that touch the disk use a
// fixture with a temporary folder. The expected results are derived from this one image, so
// changing a byte here means reworking the texts, field values and tool output below. The export
// tests hand their files to a C compiler and to python3 through a shell helper, so both have to be
// present where the tests run.
constexpr RegisterBytes kTuned = {0x4c, 0x21, 0x25, 0x00, 0x31, 0xff, 0xf7, 0x85};

class RegisterSetFiles : public ::testing::Test {
protected:
    // Must stay declared before m_dir, whose initializer reads its path; members are initialized
    // in declaration order.
    testsupport::TempDir m_temp;
    fs::path m_dir{m_temp.path()};
};

TEST(RegisterSetFormat, LayoutIsReadableAndDiffable) {
    // The origin supplies the chip name, device and time but no revision. The revision 1 in the
    // second line comes from R0: 0x4c masked with 0x18 is 0x08.
    const std::string text =
        FormatRegisterSet(kTuned, {"QLK4402", "/run/pyxalink/board.sock", "2026-12-22T10:00:00Z"});
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "clockbench-registers 1");
    std::getline(lines, line);
    EXPECT_EQ(line, "# Saved from QLK4402 revision 1 on /run/pyxalink/board.sock at "
                    "2026-12-22T10:00:00Z");
    for (const char* expected : {"R0 = 0x4c", "R1 = 0x21", "R2 = 0x25", "R3 = 0x00", "R4 = 0x31",
                                 "R5 = 0xff", "R6 = 0xf7", "R7 = 0x85"}) {
        std::getline(lines, line);
        EXPECT_EQ(line, expected);
    }
    // R7 = 0x85: N code 5 divides by 10, M code 0 by 1; R0 = 0x4c is revision one, inductor 4.
    EXPECT_NE(text.find("\n# Divider N = 5 (divide by 10)\n"), std::string::npos) << text;
    // The newlines at both ends of the pattern make it match a whole line, so extra text before or
    // after the field would fail.
    EXPECT_NE(text.find("\n# Divider M = 0 (divide by 1)\n"), std::string::npos);
    EXPECT_NE(text.find("\n# Inductor = 4 (Copper inductor 4 2.30~2.51 Ghz)\n"), std::string::npos);
    EXPECT_NE(text.find("\n# PLL Enable = 1 (on)\n"), std::string::npos);
    EXPECT_NE(text.find("\n# YP/YN [3] = 1 (on)\n"), std::string::npos);
    EXPECT_NE(text.find("\n# PLL BW Select = 7\n"), std::string::npos);
    // One comment per field of the table.
    std::size_t comments = 0;
    for (const Field& f : FieldTable())
        comments += text.find("\n# " + std::string(f.name) + " = ") != std::string::npos;
    EXPECT_EQ(comments, FieldTable().size());
}

TEST(RegisterSetFormat, EveryImageSurvivesARoundTrip) {
    // 37 is odd, so over 256 seeds each register takes each byte value once. The offset of 101 per
    // register keeps the eight bytes of an image different, which exposes swapped registers: seed
    // 1 starts 37, 138, 239, 84.
    for (int seed = 0; seed < 256; ++seed) {
        RegisterBytes regs{};
        for (int r = 0; r < 8; ++r)
            regs[r] = static_cast<std::uint8_t>(seed * 37 + r * 101);
        const auto parsed = ParseRegisterSet(FormatRegisterSet(regs, {}));
        ASSERT_TRUE(parsed.registers) << parsed.error.Describe();
        EXPECT_EQ(*parsed.registers, regs);
    }
}

TEST(RegisterSetFormat, OriginTextsCannotBreakOutOfTheirComment) {
    // If the line breaks were kept, R0 and R1 would each appear on a second line of their own, and
    // the parser refuses a register given twice.
    const std::string text = FormatRegisterSet(kTuned, {"QLK\nR0 = 0x00", "dev\r\nR1 = 0", ""});
    const auto parsed = ParseRegisterSet(text);
    ASSERT_TRUE(parsed.registers) << parsed.error.Describe();
    EXPECT_EQ(*parsed.registers, kTuned);
}

// The line is counted from 1, and 0 marks an error that belongs to the file as a whole, such as a
// missing register. The reason is matched by a fragment, so the rest of the message can be
// reworded freely.
struct MalformedCase {
    const char* name;
    std::string text;
    int line;
    const char* reasonPart;
};

// Builds the register lines with values 0x10 to 0x17, leaving out the one given; the default of -1
// matches no register and keeps all eight.
std::string Registers(int skip = -1) {
    std::string text;
    for (int r = 0; r < 8; ++r)
        if (r != skip)
            text += "R" + std::to_string(r) + " = 0x1" + std::to_string(r) + "\n";
    return text;
}

TEST(RegisterSetParse, RefusesEveryMalformedFileWithLineAndReason) {
    const std::string header = "clockbench-registers 1\n";
    const MalformedCase cases[] = {
        {"empty", "", 0, "empty"},
        {"no header", Registers(), 1, "not a Clockbench register set"},
        {"newer version", "clockbench-registers 2\n" + Registers(), 1,
         "version 2 is not supported"},
        {"no version", "clockbench-registers\n" + Registers(), 1, "version"},
        {"garbage version", "clockbench-registers 1x\n" + Registers(), 1, "version"},
        {"missing R3", header + Registers(3), 0, "R3 is missing"},
        {"twice", header + Registers() + "R2 = 0x00\n", 10, "R2 is given again (first on line 4)"},
        {"out of range", header + "R0 = 0x100\n" + Registers(0), 2, "out of range"},
        {"negative", header + "R0 = -1\n" + Registers(0), 2, "not a number"},
        {"trailing garbage", header + "R0 = 0x4cz\n" + Registers(0), 2, "not a number"},
        {"empty value", header + "R0 =\n" + Registers(0), 2, "not a number"},
        {"R8", header + Registers() + "R8 = 0\n", 10, "\"R8\" is not a register"},
        {"unknown line", header + Registers() + "Divider N = 5\n", 10, "not a register"},
        {"no equals", header + Registers() + "hello\n", 10, "expected"},
        {"binary", header + std::string("R0 = 0\0", 7) + "\n", 0, "not a text file"},
        {"too large", header + Registers() + std::string(70000, '#'), 0, "larger than 65536"},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseRegisterSet(c.text);
        EXPECT_FALSE(parsed.registers) << c.name;
        EXPECT_EQ(parsed.error.line, c.line) << c.name << ": " << parsed.error.Describe();
        EXPECT_NE(parsed.error.reason.find(c.reasonPart), std::string::npos)
            << c.name << ": " << parsed.error.reason;
    }
}

TEST(RegisterSetParse, AcceptsWhatAnEditorMayLeave) {
    // CRLF line ends, blanks, comments anywhere, any order, decimal and lower-case names.
    const std::string text = "clockbench-registers 1\r\n\r\n# mailed from a colleague\r\n"
                             "R7=0x85\r\n  r0 = 76  \r\n\tR1 = 0x21\r\nR2 = 0X25\r\nR3 = 0\r\n"
                             "R4 = 0x31 \r\nR5 = 255\r\nR6 = 0xF7";
    // Decimal 76 is 0x4c and 255 is 0xff, so the mixed notation still gives the same image. The
    // last line has no line end and must be read all the same.
    const auto parsed = ParseRegisterSet(text);
    ASSERT_TRUE(parsed.registers) << parsed.error.Describe();
    EXPECT_EQ(*parsed.registers, kTuned);
}

TEST_F(RegisterSetFiles, FilesAreWrittenWholeOrLeftAlone) {
    const fs::path path = m_dir / "tuned.cbregs";
    const std::string first = FormatRegisterSet(kTuned, {});
    // An empty string means success; a failure returns a text instead.
    ASSERT_EQ(WriteFileAtomically(path, first), "");
    EXPECT_EQ(testsupport::ReadFile(path), first);
    const auto read = ReadRegisterSetFile(path);
    ASSERT_TRUE(read.registers) << read.error.Describe();
    EXPECT_EQ(*read.registers, kTuned);

    // A folder in the way and a missing folder: refused, nothing left behind.
    fs::create_directory(m_dir / "folder.cbregs");
    EXPECT_NE(WriteFileAtomically(m_dir / "folder.cbregs", first), "");
    EXPECT_NE(WriteFileAtomically(m_dir / "missing" / "x.cbregs", first), "");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_dir))
        ++entries;
    // The two entries are tuned.cbregs and folder.cbregs, so a temporary file left by any of the
    // three writes would raise the count.
    EXPECT_EQ(entries, 2u) << "no temporary file may be left";
}

TEST_F(RegisterSetFiles, OnlyRegularFilesOfBoundedSizeAreRead) {
    const fs::path fifo = m_dir / "fifo.cbregs";
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here,
    // so a reader that simply opened the path would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_NE(ReadRegisterSetFile(fifo).error.reason.find("not a regular file"), std::string::npos);
    EXPECT_NE(ReadRegisterSetFile(m_dir).error.reason.find("not a regular file"),
              std::string::npos);
    EXPECT_NE(ReadRegisterSetFile(m_dir / "absent").error.reason.find("cannot open"),
              std::string::npos);
    const fs::path big = m_dir / "big.cbregs";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read. Header and registers add 103 bytes to the 65536 of padding, just
    // over the limit.
    std::ofstream(big) << "clockbench-registers 1\n" << Registers() << std::string(65536, '#');
    EXPECT_NE(ReadRegisterSetFile(big).error.reason.find("larger than"), std::string::npos);
}

TEST(RegisterSetDiff, NamesEachFieldThatDiffers) {
    RegisterBytes other = kTuned;
    // Divider N is changed first but expected second, since the differences come in the order of
    // the field table and not in the order of the edits.
    Encode(fields::DividerN, 2, other.data());
    Encode(fields::Output9, 0, other.data());
    const auto differences = DiffRegisterSets(kTuned, other);
    // Fatal on a mismatch because the entries are indexed below.
    ASSERT_EQ(differences.size(), 2u);
    EXPECT_EQ(FieldTable()[differences[0].fieldIndex].name, "YP/YN [9]");
    EXPECT_EQ(FieldTable()[differences[1].fieldIndex].name, "Divider N");
    EXPECT_EQ(differences[1].a, 5u);
    EXPECT_EQ(differences[1].b, 2u);
    EXPECT_TRUE(DiffRegisterSets(kTuned, kTuned).empty());
    // The status bits are the chip's state and do not make a set differ; the bits of no field
    // are part of the set (loading writes them) and are named by register and bits.
    other = kTuned;
    // Flips bits 7:3 of R0 and leaves the inductor code in bits 2:0 alone. The flip stays in place
    // for the next comparison, which must still report only the two spare groups.
    other[0] ^= 0xF8;
    EXPECT_TRUE(DiffRegisterSets(kTuned, other).empty());
    other[1] ^= 0xC0;
    other[7] ^= 0x40;
    const auto spare = DiffRegisterSets(kTuned, other);
    ASSERT_EQ(spare.size(), 2u);
    EXPECT_EQ(spare[0].name, "R1 bits 7:6");
    EXPECT_EQ(spare[0].a, 0u);
    // Values are shifted down to bit 0: the top two bits of R1 go from 00 to 11, reported as 0 and
    // 3 and not as 0xC0.
    EXPECT_EQ(spare[0].b, 3u);
    EXPECT_EQ(spare[1].name, "R7 bit 6");
}

// Returns the command's standard output, or an empty string if the pipe cannot be opened. A
// nonzero status is put in front of the output, so a failed command cannot match the expected text
// and its message appears in the test report. Standard error is captured only if the command
// redirects it.
std::string RunShell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    // Comes after the pipe has been read to its end; pclose waits for the command and yields its
    // wait status, which is not the plain exit code.
    const int status = pclose(pipe);
    return status == 0 ? out : "exit " + std::to_string(status) + ": " + out;
}

TEST_F(RegisterSetFiles, CHeaderCompilesAndHoldsTheImage) {
    ASSERT_EQ(
        WriteFileAtomically(m_dir / "regs.h", ExportRegisterSetC(kTuned, {"QLK4402", "", ""})), "");
    std::ofstream(m_dir / "main.c")
        << "#include \"regs.h\"\n#include <stdio.h>\n"
           "int main(void) {\n"
           "  for (int i = 0; i < CLOCKBENCH_REGISTER_COUNT; ++i) printf(\"%02x\", "
           "clockbench_registers[i]);\n"
           "  printf(\" %u %u %d\\n\", CLOCKBENCH_FIELD_DIVIDER_N, CLOCKBENCH_FIELD_YP_YN_10,\n"
           "         CLOCKBENCH_REGISTER_BASE);\n"
           "  return 0;\n}\n";
    const std::string dir = m_dir.string();
    // Warnings are errors here, so the exported header has to be clean C99 under these flags. The
    // program runs only if compiling succeeds, and compiler messages are redirected into the
    // captured output.
    const std::string out = RunShell(std::string(CLOCKBENCH_C_COMPILER) +
                                     " -std=c99 -Wall -Wextra -Werror -pedantic -o " + dir +
                                     "/main " + dir + "/main.c 2>&1 && " + dir + "/main");
    // The eight image bytes in order, then N code 5 from the low half of R7, output 10 from bit 6
    // of R5, and the register base 0x80 in decimal.
    EXPECT_EQ(out, "4c21250031fff785 5 1 128\n");
}

TEST_F(RegisterSetFiles, CsvParsesToTheFieldValues) {
    ASSERT_EQ(WriteFileAtomically(m_dir / "regs.csv", ExportRegisterSetCsv(kTuned)), "");
    // Python's csv module stands in for the spreadsheet that reads it.
    const std::string out = RunShell("python3 -c 'import csv, sys\n"
                                     "rows = list(csv.DictReader(open(sys.argv[1])))\n"
                                     "n = [r for r in rows if r[\"field\"] == \"Divider N\"][0]\n"
                                     "o = [r for r in rows if r[\"field\"] == \"YP/YN [10]\"][0]\n"
                                     "print(len(rows), n[\"register\"], n[\"bits\"], n[\"value\"], "
                                     "o[\"bits\"], o[\"value\"])' " +
                                     (m_dir / "regs.csv").string());
    // The first number requires one row for each field of the table. N is the low four bits of
    // 0x85, which is 5, and output 10 is bit 6 of 0xff, which is 1; a single-bit field prints one
    // bit number, not a range.
    EXPECT_EQ(out, std::to_string(FieldTable().size()) + " R7 3:0 5 6 1\n");
}

} // namespace
