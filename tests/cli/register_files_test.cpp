// SPDX-License-Identifier: MIT
// save, load, diff and export as scripts run them: the real clockbench-cli against a simulated
// board, judged by exit status, output, the files and the board's request log.
#include "model/register_set_file.h"
#include "tests/cli/cli_runner.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/sim/sim_board.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using namespace clitest;
namespace fs = std::filesystem;

// Divider N is the low nibble of the last byte, R7: 0x82 gives 2, which is the value the diff and
// CSV checks below expect. Bits 7:6 of R2 (0x25) are 0, so the spare-bit test has room to set
// them.
constexpr RegisterBytes kTuned = {0x00, 0x21, 0x25, 0x00, 0x31, 0xff, 0xf7, 0x82};

class CliRegisterFiles : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (files / name).string(); }
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before its path goes to the CLI.
    std::string Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
        return Path(name);
    }
    // Every request of the last run, without the start-up's read of port 3.
    std::vector<Sent> Sequence() {
        // The log is emptied once it is copied, so two calls in one test see two separate runs. A
        // run whose requests are not collected this way stays in the log for the next call.
        std::vector<Sent> sent = AfterStartUp(sim.board());
        sim.board().clearLog();
        return sent;
    }

    testsupport::SimBoard sim;
    // Must stay above files, whose initializer asks temp for its path; members are initialized in
    // the order they are declared.
    testsupport::TempDir temp;
    fs::path files{temp.path()};
};

TEST_F(CliRegisterFiles, SaveThenLoadPutsTheSameSetBackWithSetsRequests) {
    sim.board().setRegisters(kTuned);
    // Start from an empty log, so that what Sequence() returns comes from the CLI run alone.
    sim.board().clearLog();
    const CliRun save = RunCli({"save", Path("tuned.cbregs")});
    ASSERT_EQ(save.status, 0) << save.err;
    std::vector<Sent> read;
    // Saving is expected to cost a single read of the eight registers starting at 0x80, and no
    // write.
    AddRead(read, 0xD0, 0x82, 0x80, 8);
    EXPECT_EQ(Sequence(), read);
    const auto parsed = ParseRegisterSet(testsupport::ReadFile(Path("tuned.cbregs")));
    ASSERT_TRUE(parsed.registers) << parsed.error.Describe();
    const auto chip = sim.board().registers();
    // The file is parsed with the model's own reader and compared with the chip, so the check does
    // not depend on how the text is laid out.
    EXPECT_EQ(*parsed.registers, RegisterBytes(chip));

    // Another image on the chip; the file brings the tuned one back.
    sim.board().setRegisters({0x00, 0, 0x22, 0, 0x22, 0xff, 0xf0, 0x85});
    sim.board().clearLog();
    // Loading overwrites the chip, so the command wants -y; without it the run ends with status 2,
    // as the next test shows.
    const CliRun load = RunCli({"-y", "load", Path("tuned.cbregs")});
    ASSERT_EQ(load.status, 0) << load.err;
    std::vector<Sent> expected;
    AddRead(expected, 0xD0, 0x82, 0x80, 8);
    // The bytes expected on the wire come from the parsed file and not from kTuned, which ties the
    // write to what was saved.
    AddWrite(expected, 0xD0, 0x80, *parsed.registers);
    AddRead(expected, 0xD0, 0x82, 0x80, 8);
    EXPECT_EQ(Sequence(), expected) << "one read, one whole-image write, one read back, as set";
    EXPECT_EQ(RegisterBytes(sim.board().registers()), RegisterBytes(chip));
}

// Four bad files go through three commands, twelve runs in all, and then a good file is loaded
// without -y. The log is cleared once at the start and checked once at the end, so a request from
// any of these runs fails the test.
TEST_F(CliRegisterFiles, ARefusedFileIsAUsageErrorAndSendsNothing) {
    const std::string valid = FormatRegisterSet(kTuned, {});
    const struct {
        const char* name;
        std::string text;
        const char* says;
    } cases[] = {
        {"short.cbregs", "clockbench-registers 1\nR0 = 0\n", "R1 is missing"},
        {"range.cbregs", "clockbench-registers 1\nR0 = 256\n", "line 2: R0 = 256 is out of range"},
        {"unknown.cbregs", valid + "Divider N = 5\n", "is not a register"},
        {"future.cbregs", "clockbench-registers 2\n", "line 1: format version 2"},
    };
    sim.board().clearLog();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.name, c.text);
        // The first list is spelled out as a vector because the element type of the braced list is
        // deduced from it; the other two then convert to that type.
        for (const std::vector<std::string>& args : {std::vector<std::string>{"-y", "load", path},
                                                     {"diff", path},
                                                     {"export", "--format", "c", "--from", path}}) {
            const CliRun run = RunCli(args);
            // The last argument but one tells the commands apart in a failure message: "load",
            // "diff", or "--from" for export.
            EXPECT_EQ(run.status, 2) << args[args.size() - 2];
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        }
    }
    // The file itself is valid here, so the refusal can come only from the missing -y.
    const CliRun noConfirm = RunCli({"load", Write("ok.cbregs", valid)});
    EXPECT_EQ(noConfirm.status, 2);
    EXPECT_NE(noConfirm.err.find("add -y"), std::string::npos) << noConfirm.err;
    EXPECT_TRUE(sim.board().log().empty()) << "a refused file opens no board";
}

// Status 0 means no difference and 1 means differences, as with the diff tool, so scripts can
// branch on it. Status 2 stays for refused input, as in the test above.
TEST_F(CliRegisterFiles, DiffExitsAsDiffDoes) {
    sim.board().setRegisters(kTuned);
    ASSERT_EQ(RunCli({"save", Path("a.cbregs")}).status, 0);
    RegisterBytes other = kTuned;
    other[7] = 0x85; // Divider N 2 -> 5
    Write("b.cbregs", FormatRegisterSet(other, {}));

    // With one file, diff compares it with the chip, which still holds the set that was just
    // saved.
    const CliRun same = RunCli({"diff", Path("a.cbregs")});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "");
    // The one-file diff above read the chip; drop those requests so that the two-file diff is
    // judged alone.
    sim.board().clearLog();
    // This local hides the fixture's folder member of the same name. Path() is a member function
    // and still uses the folder.
    const CliRun files = RunCli({"diff", Path("a.cbregs"), Path("b.cbregs")});
    EXPECT_EQ(files.status, 1);
    EXPECT_EQ(files.out, "Divider N: 2 -> 5\n");
    EXPECT_TRUE(sim.board().log().empty()) << "two files need no board";
    const CliRun json = RunCli({"--json", "diff", Path("a.cbregs"), Path("b.cbregs")});
    // JSON output changes the text and not the exit status.
    EXPECT_EQ(json.status, 1);
    EXPECT_TRUE(IsJson(json.out)) << json.out;
    EXPECT_NE(json.out.find("\"field\":\"Divider N\""), std::string::npos) << json.out;
}

TEST_F(CliRegisterFiles, BitsOfNoFieldAreLoadedAndComparedAsTheFileHasThem) {
    RegisterBytes spare = kTuned;
    // R2 goes from 0x25 to 0xe5, so its top two bits read 3 in the file and 0 on the chip.
    spare[2] |= 0xc0; // bits 7:6 belong to no field
    const std::string path = Write("spare.cbregs", FormatRegisterSet(spare, {}));
    sim.board().setRegisters(kTuned);
    const CliRun before = RunCli({"diff", path});
    EXPECT_EQ(before.status, 1);
    // The file is the left side and the chip the right, hence 3 -> 0. Bits outside the named
    // fields are reported by register and bit range instead of being dropped.
    EXPECT_EQ(before.out, "R2 bits 7:6: 3 -> 0\n");
    EXPECT_NE(RunCli({"--json", "diff", path})
                  .out.find(R"({"field":"R2 bits 7:6","key":"r2_bits_7_6","a":3,"b":0})"),
              std::string::npos);
    const CliRun load = RunCli({"-y", "load", path});
    ASSERT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(sim.board().registers()[2], spare[2]) << "the chip holds the file";
    // A second diff proves the round trip: had load masked the spare bits, this would still report
    // a difference and exit with 1.
    const CliRun after = RunCli({"diff", path});
    EXPECT_EQ(after.status, 0) << after.out;
}

TEST_F(CliRegisterFiles, ExportsMatchRegsAndLandWhole) {
    sim.board().setRegisters(kTuned);
    // The output of regs serves as the reference, so the two commands cannot drift apart in their
    // JSON without failing here.
    const CliRun regs = RunCli({"--json", "regs"});
    ASSERT_EQ(regs.status, 0) << regs.err;
    const CliRun json = RunCli({"export", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, regs.out) << "export's JSON is the document regs --json prints";

    const CliRun csv = RunCli({"export", "--format", "csv", "-o", Path("regs.csv")});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // With -o the table goes to the file and standard output stays empty.
    EXPECT_EQ(csv.out, "");
    const std::string table = testsupport::ReadFile(Path("regs.csv"));
    EXPECT_EQ(table.substr(0, table.find('\n')), "field,register,bits,value");
    // The leading newline anchors the match to the start of a row. R7 is 0x82, so its bits 3:0
    // give 2.
    EXPECT_NE(table.find("\nDivider N,R7,3:0,2\n"), std::string::npos) << table;

    // An output that cannot be written leaves what was there.
    fs::create_directory(Path("taken"));
    // A directory stands where the file should go. That is a failed write with status 1, unlike
    // the unknown format below, which is a usage error with status 2.
    const CliRun blocked = RunCli({"export", "--format", "c", "-o", Path("taken")});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_TRUE(fs::is_directory(Path("taken")));
    EXPECT_EQ(RunCli({"export", "--format", "yaml"}).status, 2);
}

} // namespace

TEST_F(CliRegisterFiles, ControlCharactersInFilesAndArgumentsReachTheTerminalEscaped) {
    // An escape sequence that sets a terminal's window title: ESC, "]0;", the text, then BEL.
    // Printed raw, it would act on the user's terminal instead of being shown.
    const std::string title = "\x1b]0;owned\x07";
    const std::string inFile = Write("title.cbregs", "clockbench-registers 1\n" + title + " = 1\n");
    const std::string named = Path("a" + title + ".cbregs");
    const std::vector<std::string> calls[] = {
        {"-y", "load", inFile},                        // the file's content, quoted in the refusal
        {"-y", "load", named},                         // a path that is not there
        {"diff", named},                               // the same through another command
        {"frobnicate" + title},                        // an unknown command
        {"eeprom", "read", "0x10" + title},            // a number that is not one
        {"-d", Path("dev" + title + ".sock"), "regs"}, // a device that cannot be opened
    };
    for (const auto& args : calls) {
        SCOPED_TRACE(args.back());
        const CliRun run = RunCli(args);
        // The calls fail for different reasons, so this asks just for a failure and leaves the
        // exact status open.
        EXPECT_NE(run.status, 0);
        // Neither the ESC nor the BEL byte may appear raw; the next check wants both spelled out
        // as \x1b and \x07, so dropping them silently fails too.
        EXPECT_EQ(run.err.find_first_of("\x1b\x07"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("\\x1b]0;owned\\x07"), std::string::npos) << run.err;
    }
}

// What the three commands that write a file leave in its folder, and with which mode.
class CliFileWrites : public CliRegisterFiles {
protected:
    struct Writer {
        const char* name;
        std::vector<std::string> args; // the file's path is appended
        // For save and export this is 0666 with the umask's bits removed: 0666 & ~027 = 0640. A
        // backup is expected at 0600, closed to the group as well.
        mode_t newMode;                // under the umask 027
    };
    // The order matters to the leftover test below, which takes entry 0 as save.
    static std::vector<Writer> Writers() {
        return {{"save", {"save"}, 0640},
                {"export", {"export", "--format", "csv", "-o"}, 0640},
                {"backup", {"eeprom", "backup"}, 0600}};
    }
    // Without env the CLI runs plainly. With it, the fault library is preloaded into the child and
    // its CB_ variables choose the faults.
    static CliRun Run(const Writer& w, const std::string& path, std::vector<std::string> env = {}) {
        std::vector<std::string> args = w.args;
        args.push_back(path);
        if (!env.empty()) {
            env.push_back(std::string("LD_PRELOAD=") + CB_FILE_WRITE_FAULTS);
            // The sanitizer build's runtime must otherwise be the first library loaded.
            const char* asan = std::getenv("ASAN_OPTIONS");
            // Options already set are kept and the new one is appended after a colon:
            // detect_leaks=0 becomes detect_leaks=0:verify_asan_link_order=0.
            env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                          "verify_asan_link_order=0");
        }
        return RunCli(args, {"", env});
    }
    static mode_t Mode(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // The mask drops the file-type bits and keeps the permission, set-ID and sticky bits. If
        // stat fails, the zeroed struct gives mode 0 besides the recorded failure.
        return st.st_mode & 07777;
    }
    // Hidden names are listed too, so a temporary that starts with a dot cannot escape the counts.
    // Directory order is unspecified, hence the sort.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(files))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(CliFileWrites, AReplacedFileKeepsItsModeAndANewOneGetsTheUsualOne) {
    // The child process inherits this umask, which makes the modes of new files predictable on any
    // machine.
    const mode_t before = ::umask(027);
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        const std::string kept = Write(std::string(w.name) + ".kept", "old");
        // 0604 is a mode no new file would get under the umask 027, which strips read permission
        // for others; finding it afterwards shows that it was carried over.
        ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
        const CliRun over = Run(w, kept);
        EXPECT_EQ(over.status, 0) << over.err;
        EXPECT_NE(testsupport::ReadFile(kept), "old");
        EXPECT_EQ(Mode(kept), 0604u) << "an existing file keeps its mode";
        const std::string fresh = Path(std::string(w.name) + ".new");
        const CliRun made = Run(w, fresh);
        EXPECT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(Mode(fresh), w.newMode);
    }
    ::umask(before);
}

TEST_F(CliFileWrites, AKillInsideTheWriteLeavesTheOldFileAndNoTemporary) {
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        const std::string target = Write(w.name, "old");
        const CliRun killed = Run(w, target, {"CB_KILL_AT_FSYNC=1"});
        // Death by a signal is reported as 128 plus its number, so SIGKILL (9) gives 137. It also
        // proves that the writer did reach fsync.
        EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.err;
        EXPECT_EQ(testsupport::ReadFile(target), "old");
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"backup", "export", "save"}))
        << "the file's bytes had no name until they were whole";
}

TEST_F(CliFileWrites, WithoutUnnamedFilesTheNextWriteRemovesWhatAKillLeft) {
    const Writer save = Writers()[0];
    const std::string target = Write("set.cbregs", "old");
    // Refusing unnamed files forces the write through a named temporary, and the kill at fsync
    // then leaves it behind.
    const CliRun killed = Run(save, target, {"CB_NO_TMPFILE=1", "CB_KILL_AT_FSYNC=1"});
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
    EXPECT_EQ(Entries().size(), 2u) << "a named temporary, as a killed write leaves it";
    // Another file's write in the same folder leaves it alone: it may be that file's.
    const CliRun other = Run(save, Path("other.cbregs"), {"CB_NO_TMPFILE=1"});
    ASSERT_EQ(other.status, 0) << other.err;
    // The old target, the leftover and the new file: three names, so the leftover has survived.
    EXPECT_EQ(Entries().size(), 3u);
    const CliRun again = Run(save, target, {"CB_NO_TMPFILE=1"});
    ASSERT_EQ(again.status, 0) << again.err;
    // The exact list shows that the leftover is gone and that this write left no temporary of its
    // own.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"other.cbregs", "set.cbregs"}));
    EXPECT_NE(testsupport::ReadFile(target), "old");
}

namespace {

// Onto a link: the file it names gets the bytes and the link stays; a file without write
// permission is refused with a status that is no success and stays as it was.
TEST_F(CliFileWrites, LinksAreWrittenThroughAndReadOnlyFilesAreLeftAlone) {
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        const std::string named = Write(std::string(w.name) + ".target", "old");
        const std::string link = Path(std::string(w.name) + ".link");
        // The link holds a bare file name, which is resolved against the link's own folder, so the
        // writer has to follow it relative to there and not to its working directory.
        fs::create_symlink(fs::path(named).filename(), link);
        const CliRun through = Run(w, link);
        EXPECT_EQ(through.status, 0) << through.err;
        // Renaming a finished file onto the link's own path would replace the link; this catches
        // that.
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_NE(testsupport::ReadFile(named), "old");

        const std::string locked = Write(std::string(w.name) + ".locked", "old");
        ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
        const CliRun refused = Run(w, locked);
        EXPECT_NE(refused.status, 0);
        EXPECT_NE(refused.err.find("read-only"), std::string::npos) << refused.err;
        EXPECT_EQ(testsupport::ReadFile(locked), "old");
    }
}

} // namespace
