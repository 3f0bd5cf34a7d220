// SPDX-License-Identifier: MIT
// clockbench-cli as scripts run it: a real process against a real simulated board, judged by its
// exit status, its output and the board's request log.
#include "tests/cli/cli_runner.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/sim/sim_board.h"
#include "tests/support/stuck_socket.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace clitest;
namespace fs = std::filesystem;

// The fixture for the tests below. Each test gets a fresh simulated board and a temporary
// directory of its own. A test usually sets the board's registers or EEPROM, runs the CLI as a
// child process, then compares exit status, stdout and stderr with what board() holds and logged.
// Chip registers, ports and EEPROM live in the board, so they carry over from one CLI run to the
// next within a test.
class CliTest : public ::testing::Test {
protected:
    boardsim::Board& board() { return sim.board(); }

    std::string File(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = (files / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement. A
        // CLI process started with the returned path therefore finds the bytes on disk. An
        // existing file of that name is truncated first.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // A file that cannot be opened comes back as an empty vector, so comparing with non-empty
    // expected bytes also catches a file that has vanished.
    static std::vector<std::uint8_t> Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Byte i is (i * 7 + 3) mod 256: 3, 10, 17 and so on, up to 255 at i = 36 and then 6 at i =
    // 37. As 7 is odd, 256 bytes in a row hold 256 different values, so data shifted by a few
    // addresses does not compare equal. The pattern repeats after 256 bytes.
    static std::vector<std::uint8_t> Pattern(std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
        }
        return bytes;
    }

    testsupport::SimBoard sim;
    testsupport::TempDir temp;
    // Must stay declared after temp: members are initialised in declaration order and this one
    // reads temp.path().
    fs::path files{temp.path()};
};

TEST_F(CliTest, UsageErrorsSendNothing) {
    const std::string tooLarge = File("big.bin", std::vector<std::uint8_t>(65537, 0x5a));
    const std::string image = File("fw.bin", {1, 2, 3});
    const std::string empty = File("empty.bin", {});
    struct Case {
        std::vector<std::string> args;
        std::string says; // part of the message
    };
    const Case cases[] = {
        {{"set", "divider-n=16"}, "invalid value '16' for 'Divider N' (4 bits: 0..15)"},
        {{"set", "divider-n=5x"}, "invalid value '5x'"},
        {{"set", "dividr-n=5"}, "the closest is 'Divider N'"},
        {{"set", "divider-n=1", "pll-lock=1"}, "'PLL Lock' is the chip's status"},
        {{"get", "divider-n", "ypyn11"}, "unknown field 'ypyn11'"},
        {{"eeprom", "read", "0x10000"}, "invalid ADDR '0x10000' (a number 0..0xffff)"},
        {{"eeprom", "read", "0xfff0", "17"}, "invalid LEN '17'"},
        {{"-y", "eeprom", "write", "0x10", "1", "0x100"}, "invalid BYTE '0x100'"},
        {{"-y", "eeprom", "write", "0xffff", "1", "2"}, "past the end of the EEPROM"},
        {{"-y", "eeprom", "download", tooLarge}, "larger than the EEPROM"},
        {{"-y", "eeprom", "download", (files / "missing.bin").string()},
         "cannot open '" + (files / "missing.bin").string() + "': there is no such file\n"},
        // The README's example in a folder without the image: named as missing, and where.
        {{"-y", "eeprom", "download", "OrvaneFw.bin"},
         "cannot open 'OrvaneFw.bin': there is no such file in " + fs::current_path().string()},
        {{"eeprom", "verify", tooLarge}, "larger than the EEPROM"},
        {{"eeprom", "erase"}, "unknown action 'erase'"},
        {{"i2c", "read", "0x80", "0x81"}, "invalid COUNT '0x81'"},
        {{"i2c", "read-words", "0xff"}, "runs past sub-address 0xff"},
        {{"i2c", "write", "0x80"}, "write takes SUB BYTE..."},
        {{"i2c", "write-words", "0x80", "0x10000"}, "invalid WORD '0x10000'"},
        {{"port", "write", "4", "1"}, "invalid N '4'"},
        {{"port", "write", "0", "256"}, "invalid VALUE '256'"},
        {{"-y", "slot", "store", "cfg3"}, "unknown slot 'cfg3'"},
        {{"slot", "stor", "cfg1"}, "unknown action 'stor'"},
        {{"power", "up"}, "give on or off"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--clock", "200", "regs"}, "invalid --clock '200'"},
        {{"--bogus", "regs"}, "unknown option '--bogus'"},
        {{"regs", "extra"}, "unexpected argument 'extra'"},
        {{"regs", "--json=1"}, "option '--json' takes no value"},
        {{"regs", "-d"}, "option '-d' needs a value"},
        {{"freq", "--fi", "25"}, "unknown option '--fi'"},
        {{"set", "divider-n=12"},
         "invalid value '12' for 'Divider N': codes 0..9 name its divisors (1, 2, 3, 4, 8, 10, "
         "16, 20, 32, 40); --raw writes it anyway"},
        {{"set", "divider-p1=11"}, "codes 0..10 name its divisors"},
        {{"set", "divider-n=1", "Divider N=2"}, "'Divider N' is given twice"},
        {{"eeprom", "backup", (files / "no" / "such" / "b.bin").string()},
         "the folder '" + (files / "no" / "such").string() + "' is not there"},
        {{"-y", "eeprom", "download", empty}, "is empty; nothing was written"},
        {{"freq"}, "--fin MHZ is required"},
        {{"freq", "--fin", "25MHz"}, "invalid --fin '25MHz'"},
        {{"plan", "--fin", "25", "--p0", "x", "--apply"}, "invalid --p0 'x'"},
        {{"plan", "--fin", "99999999", "--p0", "100"},
         "invalid --fin '99999999' (too large; a frequency in MHz above 0 and below 10000000, "
         "such as 25, 12.5 or 1e3)"},
        {{"plan", "--fin", "25", "--p0", "100", "--ppm", "1000001", "--apply"},
         "invalid --ppm '1000001' (a number 0..1000000)"},
        {{"monitor", "--interval", "86400001"}, "(a number 0..86400000)"},
        {{"monitor", "--count", "0"}, "--count must be at least 1"},
        {{}, "usage: clockbench-cli"},
        // Changing the EEPROM without a terminal to ask on, and without -y.
        {{"slot", "store", "cfg1"}, "add -y"},
        {{"eeprom", "write", "0x10", "1"}, "add -y"},
        {{"eeprom", "download", image}, "add -y"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) {
            line += a + " ";
        }
        SCOPED_TRACE(line);
        board().clearLog();
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(board().log().empty());
    }
    EXPECT_EQ(board().eeprom(0, 3), std::vector<std::uint8_t>(3, 0xff));
}

TEST_F(CliTest, ExitStatusSaysWhatHappened) {
    EXPECT_EQ(RunCli({"regs"}).status, 0);
    EXPECT_EQ(RunCli({"--help"}).status, 0);
    EXPECT_EQ(RunCli({"eeprom", "--help"}).status, 0);

    // The third request (the second register read) fails: the board failed a request.
    board().failRequest(3);
    const CliRun failed = RunCli({"regs"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "clockbench-cli: regs: the chip did not answer the register read\n");
    EXPECT_EQ(failed.out, "");

    // No board: an empty device directory, and a device that is not there.
    const fs::path empty = files / "empty";
    fs::create_directory(empty);
    fs::permissions(empty, fs::perms::owner_all);
    const CliRun none = RunCli({"regs"}, {{}, {"PYXALINK_DEVICE_DIR=" + empty.string()}});
    EXPECT_EQ(none.status, 3);
    // It says where simulated boards were looked for, and how to get one.
    EXPECT_NE(none.err.find("no board found"), std::string::npos) << none.err;
    EXPECT_NE(none.err.find("no simulated board opened in " + empty.string()), std::string::npos)
        << none.err;
    EXPECT_NE(none.err.find("clockbench-sim"), std::string::npos) << none.err;
    const CliRun missing = RunCli({"-d", (files / "nothing.sock").string(), "regs"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
}

TEST_F(CliTest, RegistersAndFieldsAsTheChipHoldsThem) {
    board().setRegisters({0x00, 0x25, 0x13, 0x08, 0x31, 0x7f, 0xf2, 0x94});
    const auto chip = board().registers();
    const CliRun regs = RunCli({"regs"});
    ASSERT_EQ(regs.status, 0) << regs.err;
    const std::vector<std::string> lines = Lines(regs.out);
    // Every field of the field table in register and bit order: R0 bit 0 first, R7 bit 7 last,
    // YP/YN [10] (R5 bit 6) between YP/YN [9] and Chip Enable.
    ASSERT_EQ(lines.size(), 8u + 30u);
    char r7[16];
    std::snprintf(r7, sizeof r7, "R7 0x%02x", chip[7]);
    EXPECT_EQ(lines[7], r7);
    EXPECT_EQ(lines[8], "Inductor: 0");
    EXPECT_EQ(lines[18], "Force PLL Lock: 0");
    EXPECT_EQ(lines[27], "YP/YN [9]: 1");
    EXPECT_EQ(lines[28], "YP/YN [10]: 1");
    EXPECT_EQ(lines[35], "Divider N: 4");
    EXPECT_EQ(lines.back(), "PLL Enable: 1");
    // `get --help` and `set --help` list them in the same order.
    const std::vector<std::string> help = Lines(RunCli({"set", "--help"}).out);
    const auto at = [&](const char* name) { return std::find(help.begin(), help.end(), name); };
    ASSERT_NE(at("  inductor"), help.end());
    EXPECT_EQ(at("  ypyn9") + 1, at("  ypyn10"));
    EXPECT_EQ(at("  ypyn10") + 1, at("  chip-enable"));
    EXPECT_EQ(at("  pll-enable") + 1, help.end());

    // On a terminal: a table with each field's place and meaning.
    const CliRun table = RunCliOnTerminal({"regs"});
    ASSERT_EQ(table.status, 0) << table.out;
    EXPECT_NE(table.out.find("Field                  Reg Bits Value  Meaning"), std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("Divider N              R7  3:0      4  divide by 8"),
              std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("YP/YN [10]             R5  6        1  on"), std::string::npos);

    const CliRun get = RunCli({"get", "divider-n", "DIVIDER_M", "ypyn4", "pll-enable"});
    EXPECT_EQ(get.out, "4\n1\n1\n1\n");

    // set: one image read, the eight byte writes, one read back.
    board().clearLog();
    const CliRun set = RunCli({"set", "divider-n=0x9", "ypyn4=0", "inductor=07"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "");
    const auto after = board().registers();
    EXPECT_EQ(after[7], 0x99);
    EXPECT_EQ(after[5], 0x7e);
    EXPECT_EQ(after[0] & 0x07, 0x07);
    const std::vector<Sent> sent = AfterStartUp(board());
    ASSERT_EQ(sent.size(), 24u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(sent[i], (Sent{0x92, 0xD082, 0x80 + i}));
        EXPECT_EQ(sent[8 + i], (Sent{0x93, 0xD000 | after[i], 0x80 + i}));
        EXPECT_EQ(sent[16 + i], (Sent{0x92, 0xD082, 0x80 + i}));
    }

    // M=2, N=16, P0=4 and P1 bypassed.
    board().setRegisters({0x00, 0x00, 0x13, 0x00, 0x22, 0xff, 0xf0, 0x16});
    const CliRun freq = RunCli({"freq", "--fin", "25"});
    EXPECT_EQ(freq.out, "Divider M=2\nDivider N=16\nDivider P1=5\nDivider P0=4\n"
                        "P0: 50.000\nP1: 25.000\nYP/N[10]: 25.000\n");
}

TEST_F(CliTest, ClockOptionMakesThePagesClockChoice) {
    // Without the option the reads in the other tests carry 0xD082; at 100 kHz they carry 0xD002.
    // Two bytes take two requests, one per sub-address.
    const CliRun run = RunCli({"--clock", "100", "i2c", "read", "0x80", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The clock choice reads port 3 again and the reads carry the 100 kHz mode.
    EXPECT_EQ(AfterStartUp(board()),
              (std::vector<Sent>{{0x96, 0, 3}, {0x92, 0xD002, 0x80}, {0x92, 0xD002, 0x81}}));
}

// A word's high byte belongs to the lower sub-address: 0x3c0a written at 0x81 puts 0x3c in R1 and
// 0x0a in R2. Reading the word back alone would not show a swap made in both directions, so the
// registers are checked as well.
TEST_F(CliTest, RawTransfersInThePagesByteOrder) {
    ASSERT_EQ(RunCli({"i2c", "write-words", "0x81", "0x3c0a"}).status, 0);
    EXPECT_EQ(board().registers()[1], 0x3c);
    EXPECT_EQ(board().registers()[2], 0x0a);
    EXPECT_EQ(RunCli({"i2c", "read-words", "0x81"}).out, "0x3c0a\n");
    ASSERT_EQ(RunCli({"i2c", "write", "0x83", "0x11", "0x22"}).status, 0);
    EXPECT_EQ(RunCli({"i2c", "read", "0x83", "2"}).out, "0x11 0x22\n");
    ASSERT_EQ(RunCli({"port", "write", "1", "0xA5"}).status, 0);
    EXPECT_EQ(RunCli({"port", "read", "1"}).out, "0xa5\n");
}

TEST_F(CliTest, EepromBytesAndHexdump) {
    // Twenty bytes fill one hexdump row of 16 and leave a short second row of 4, which must end
    // without padding.
    std::vector<std::uint8_t> bytes(20);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(0x5a + i);
    }
    board().setEeprom(0xa000, bytes);
    const CliRun read = RunCli({"eeprom", "read", "0xa000", "20"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "0000a000: 5a 5b 5c 5d 5e 5f 60 61 62 63 64 65 66 67 68 69\n"
                        "0000a010: 6a 6b 6c 6d\n");
    ASSERT_EQ(RunCli({"-y", "eeprom", "write", "0x100", "0x01", "2", "0x3"}).status, 0);
    // The fourth byte is one past the write and must still be 0xff.
    EXPECT_EQ(board().eeprom(0x100, 4), (std::vector<std::uint8_t>{1, 2, 3, 0xff}));

    // A write that fails part way says where it stopped.
    board().clearLog();
    // failRequest counts from the moment it is called, so it is armed right before the run it is
    // meant for. Request 1 is the start-up read, 2 to 4 handle 0xaa, 5 primes the second byte and
    // 6 is its write. That leaves 0xaa stored, and 0xbb and 0xcc not.
    const CliRun failed = [&] {
        // Each byte is a window of its own: prime read, write, closing read; the second byte's
        // write is the fifth request after the start-up read.
        board().failRequest(1 + 5);
        return RunCli({"-y", "eeprom", "write", "0x200", "0xaa", "0xbb", "0xcc"});
    }();
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("eeprom write: the write at 0x0201 failed (1 of 3 bytes written)"),
              std::string::npos)
        << failed.err;
    EXPECT_EQ(board().eeprom(0x200, 3), (std::vector<std::uint8_t>{0xaa, 0xff, 0xff}));
}

// A backup must replace the target in one step. Both the failed and the complete run go over an
// existing file, and after each the directory is searched for leftovers.
TEST_F(CliTest, BackupIsWholeOrTheOldFileStays) {
    board().setEeprom(0, Pattern(65536));
    const std::string backup = (files / "eeprom.bin").string();
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    File("eeprom.bin", old);

    // The read stops a good way in.
    board().failRequest(30000);
    const CliRun failed = RunCli({"eeprom", "backup", backup});
    EXPECT_EQ(failed.status, 1);
    // Matches up to the 0x alone, so the test does not depend on the address at which request
    // 30000 falls.
    EXPECT_NE(failed.err.find("eeprom backup: the read failed at 0x"), std::string::npos)
        << failed.err;
    EXPECT_EQ(Contents(backup), old);
    // Nothing half-written is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(files), fs::directory_iterator()), 1);

    const CliRun whole = RunCli({"eeprom", "backup", backup});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(Contents(backup), board().eeprom(0, 65536));
    // Success must leave a single entry too: the new content takes the old name, with no working
    // file next to it.
    EXPECT_EQ(std::distance(fs::directory_iterator(files), fs::directory_iterator()), 1);
}

TEST_F(CliTest, DownloadVerifyAndTheirFailures) {
    const std::vector<std::uint8_t> image = Pattern(300);
    const std::string path = File("fw.bin", image);
    const CliRun done = RunCli({"-y", "eeprom", "download", path});
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.out, "downloaded and verified 300 bytes\n");
    EXPECT_EQ(board().eeprom(0, 300), image);
    EXPECT_EQ(RunCli({"eeprom", "verify", path}).status, 0);

    // 0x0123 is index 291, inside the 300 bytes. The image holds 291 * 7 + 3 = 2040, which is 0xf8
    // as a byte, so the 0x00 stored here is sure to differ.
    board().setEeprom(0x0123, {0x00});
    const CliRun differs = RunCli({"eeprom", "verify", path});
    EXPECT_EQ(differs.status, 1);
    EXPECT_NE(differs.err.find("first difference at 0x0123"), std::string::npos) << differs.err;

    // The page's stream: the write pass stops at byte 100 (0x64), the priming read first.
    board().failRequest(1 + 1 + 101);
    // With --full the writes start without a read pass. Request 1 is the start-up read, 2 the
    // priming read and 3 the write of byte 0, so request 103 is the write of byte 100, with
    // exactly 100 bytes stored before it.
    const CliRun stopped = RunCli({"-y", "eeprom", "download", "--full", path});
    EXPECT_EQ(stopped.status, 1);
    EXPECT_NE(stopped.err.find("the write failed at 0x0064 (100 of 300 bytes written)"),
              std::string::npos)
        << stopped.err;
    // The window was closed: the chip answers the next command at once.
    EXPECT_EQ(RunCli({"regs"}).status, 0);

    // The default download reads first: a failure there has written nothing.
    board().setEeprom(0, std::vector<std::uint8_t>(300, 0xee));
    board().failRequest(1 + 4);
    const CliRun unread = RunCli({"-y", "eeprom", "download", path});
    EXPECT_EQ(unread.status, 1);
    EXPECT_NE(unread.err.find("the read before writing failed at 0x0002; nothing was written"),
              std::string::npos)
        << unread.err;
    // The 0xee filling differs from the start of the image, so a stray write before the failed
    // read would show up here.
    EXPECT_EQ(board().eeprom(0, 300), std::vector<std::uint8_t>(300, 0xee));
    EXPECT_EQ(RunCli({"eeprom", "verify", "--full", path}).status, 2) << "--full is download's";
}

// A FIFO nobody writes to (or a folder) as the image: refused at once, before the board is opened.
TEST_F(CliTest, AnImageThatIsNoRegularFileIsRefusedWithoutWaiting) {
    const std::string fifo = (files / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& image : {fifo, files.string()}) {
        for (const char* action : {"download", "verify"}) {
            SCOPED_TRACE(image + " " + action);
            const auto start = std::chrono::steady_clock::now();
            const CliRun run = RunCli({"-y", "eeprom", action, image});
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.err.find("'" + image + "' is not a regular file; nothing was sent"),
                      std::string::npos)
                << run.err;
            EXPECT_TRUE(board().log().empty());
        }
    }
}

// Interrupts a download between two writes. The CLI must still send the closing read, report the
// outcome as JSON and leave the board usable for the next command.
TEST_F(CliTest, CtrlCInsideTheWritesClosesTheWindowAndSaysHowFarItGot) {
    const std::string path = File("fw.bin", Pattern(65536));
    // The image holds 0xff in just one of 256 places, so nearly the whole EEPROM differs from it
    // and plenty of writing is left when the signal arrives.
    board().setEeprom(0, std::vector<std::uint8_t>(65536, 0xff));
    BackgroundCli download({"--json", "-y", "eeprom", "download", path});
    // The read pass is 2 requests a word; stop inside the writes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for the start-up read, 65536 requests of reading and 200 more, 65737 in total. The
    // deadline only ends the wait; if it passes first, the checks below decide the result.
    while (board().log().size() < 1 + 65536 + 200 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const CliRun stopped = download.Stop();
    // 130 is the shell convention of 128 plus the signal number, with SIGINT being 2.
    EXPECT_EQ(stopped.status, 130);
    EXPECT_NE(stopped.out.find("\"outcome\":\"interrupted\""), std::string::npos) << stopped.out;
    const std::vector<Sent> sent = Requests(board());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), (Sent{0x92, 0xd082, 0x80})) << "the window's closing read";
    EXPECT_EQ(RunCli({"regs"}).status, 0);
}

TEST_F(CliTest, SlotsShowStoreAndRefuseAnInvalidLoad) {
    board().setRegisters({0x00, 0x25, 0x13, 0x08, 0x31, 0x7f, 0xf2, 0x94});
    const auto chip = board().registers();
    ASSERT_EQ(RunCli({"-y", "slot", "store", "cfg2"}).status, 0);
    std::vector<std::uint8_t> record(chip.begin(), chip.end());
    unsigned sum = 0xff;
    for (std::uint8_t b : chip) {
        sum += b;
    }
    record.push_back(static_cast<std::uint8_t>(sum));
    EXPECT_EQ(board().eeprom(0xa100, 9), record);
    const CliRun show = RunCli({"slot", "show", "cfg2"});
    EXPECT_NE(show.out.find("(holds)"), std::string::npos) << show.out;
    // The fields it decodes, as `regs` shows the chip's.
    EXPECT_NE(show.out.find("\nDivider N: 4\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("\nYP/YN [10]: 1\n"), std::string::npos) << show.out;

    // CFG1 was never written: the load is refused and the chip keeps its registers.
    const CliRun load = RunCli({"slot", "load", "cfg1"});
    EXPECT_EQ(load.status, 1);
    EXPECT_NE(load.err.find("No valid configuration stored in eeprom CFG1!"), std::string::npos);
    EXPECT_EQ(board().registers(), chip);
    EXPECT_NE(RunCli({"slot", "show", "cfg1"}).out.find("does not hold"), std::string::npos);
}

TEST_F(CliTest, PlanWithoutApplyOpensNoBoardAndApplyWritesTheBest) {
    const CliRun plan = RunCli({"plan", "--fin", "125", "--p0", "156.25"});
    ASSERT_EQ(plan.status, 0);
    EXPECT_EQ(Lines(plan.out).front(),
              "M=1 N=10 P0=8  P0 156.250000 MHz (+0.000 ppm)  PLL 1250.000 MHz  VCO 2500.000 MHz"
              "  inductor 1 (80.000 MHz inside; also 3,7,0,4,6)");
    EXPECT_TRUE(board().log().empty());
    // The same plan from the numbers as a person may write them: an exponent, more decimals
    // than the planner's nine.
    for (const auto& [fin, p0] : {std::pair{"1.25e2", "156.25"}, {"125", "156.2500000000004"}}) {
        const CliRun typed = RunCli({"plan", "--fin", fin, "--p0", p0});
        EXPECT_EQ(typed.status, 0) << typed.err;
        EXPECT_EQ(typed.out, plan.out);
    }

    // Nothing exact: the nearest, with their error, and the failure's status.
    const CliRun near = RunCli({"plan", "--fin", "125", "--p0", "156.3"});
    EXPECT_EQ(near.status, 1);
    EXPECT_EQ(Lines(near.out).front().rfind("M=1 N=10 P0=8  P0 156.250000 MHz (-319.898 ppm)", 0),
              0u);
    EXPECT_NE(near.err.find("no setting meets the targets within 0 ppm; the nearest follow "
                            "(--ppm 320 takes the first)"),
              std::string::npos)
        << near.err;
    // At 25 MHz no VCO reaches an inductor's range: said so, and --any-vco lists them anyway.
    const CliRun low = RunCli({"plan", "--fin", "25", "--p0", "100"});
    EXPECT_EQ(low.status, 1);
    EXPECT_TRUE(low.out.empty());
    EXPECT_NE(low.err.find("at Fin 25 MHz no divider setting puts the VCO"), std::string::npos)
        << low.err;
    const CliRun any = RunCli({"plan", "--fin", "25", "--p0", "100", "--any-vco"});
    ASSERT_EQ(any.status, 0);
    EXPECT_EQ(Lines(any.out).size(), 13u);
    // The nearest to a range first: N=40 puts the VCO at 2000 MHz, 300 below 2.30 GHz.
    EXPECT_NE(Lines(any.out).front().find("VCO 2000.000 MHz  inductor none (300.000 MHz outside"),
              std::string::npos);

    // VCO 2400 MHz, outside inductor 5's 2.55~2.76 GHz: the apply writes inductor 0 with it.
    board().setRegisters({0x05, 0x00, 0x13, 0x00, 0x31, 0xff, 0xf0, 0x80});
    const CliRun apply = RunCli({"plan", "--fin", "30", "--p0", "120", "--p1", "30", "--apply"});
    ASSERT_EQ(apply.status, 0) << apply.err;
    EXPECT_NE(apply.err.find("wrote M=1 N=40 P0=10 P1=40 (VCO 2400.000 MHz); inductor 5 -> 0 "
                             "(Aluminum inductor A L=5.30nH)"),
              std::string::npos)
        << apply.err;
    const auto r = board().registers();
    EXPECT_EQ(r[0] & 0x07, 0x00);
    EXPECT_EQ(r[7] & 0x3f, 0x09);
    EXPECT_EQ(r[4] & 0x3f, 0x25);
    EXPECT_EQ(r[2] & 0x3f, 0x29);
    EXPECT_EQ(Lines(RunCli({"freq", "--fin", "30"}).out)[4], "P0: 120.000");
    // Applied again, the chip's inductor holds the VCO and stays; the message does not name it.
    const CliRun again = RunCli({"plan", "--fin", "30", "--p0", "120", "--apply"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err.find("inductor"), std::string::npos) << again.err;
}

// freq and status --fin say what the block-diagram page says when the setting cannot lock.
TEST_F(CliTest, FreqAndStatusWarnWhileTheVcoIsOutsideTheInductorsRange) {
    const std::string warning =
        "VCO 2.000 GHz is outside 2.30\u20132.51 GHz of Aluminum inductor A";
    const CliRun freq = RunCli({"freq", "--fin", "100"}); // PLL on, M = 1, N = 10, inductor 0
    ASSERT_EQ(freq.status, 0) << freq.err;
    EXPECT_EQ(Lines(freq.out).back(), "VCO: 2000.000 MHz");
    EXPECT_EQ(freq.err, "clockbench-cli: freq: " + warning + "\n");
    const CliRun locked = RunCli({"freq", "--fin", "125"});
    EXPECT_EQ(Lines(locked.out).back(), "VCO: 2500.000 MHz");
    EXPECT_TRUE(locked.err.empty()) << locked.err;

    const CliRun status = RunCli({"status", "--fin", "100"});
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(Lines(status.out).back(), "VCO: 2000.000 MHz");
    EXPECT_EQ(status.err, "clockbench-cli: status: " + warning + "\n");
    const CliRun plain = RunCli({"status"});
    EXPECT_EQ(plain.out.find("VCO"), std::string::npos);
    EXPECT_TRUE(plain.err.empty());

    const CliRun json = RunCli({"--json", "freq", "--fin", "100"});
    EXPECT_NE(json.out.find("\"vco_mhz\":2000"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"vco_warning\":\"" + warning + "\""), std::string::npos) << json.out;
    // With the PLL off there is no VCO to speak of.
    ASSERT_EQ(RunCli({"set", "pll-enable=0"}).status, 0);
    const CliRun off = RunCli({"--json", "status", "--fin", "100"});
    EXPECT_NE(off.out.find("\"vco_mhz\":null,\"vco_warning\":null"), std::string::npos) << off.out;
    EXPECT_TRUE(off.err.empty());
}

// One parsed document per line of `out`; a line that is not an object fails the test.
std::vector<nlohmann::ordered_json> Documents(const std::string& out) {
    std::vector<nlohmann::ordered_json> documents;
    for (const std::string& line : Lines(out)) {
        const auto doc = nlohmann::ordered_json::parse(line, nullptr, false);
        EXPECT_TRUE(doc.is_object()) << line;
        documents.push_back(doc);
    }
    return documents;
}

TEST_F(CliTest, JsonOutputIsOneDocument) {
    board().setRegisters({0x00, 0x25, 0x13, 0x08, 0x31, 0x7f, 0xf2, 0x94});
    const auto regs = Documents(RunCli({"--json", "regs"}).out);
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs[0]["registers"].dump(), "[128,37,19,8,49,127,242,148]");
    EXPECT_EQ(regs[0]["fields"]["divider_n"], 4);
    EXPECT_EQ(regs[0]["fields"]["yp_yn_10"], 1);

    const std::string image = File("fw.bin", Pattern(64));
    const std::vector<std::vector<std::string>> commands = {
        {"list"},
        {"status"},
        {"regs"},
        {"get", "divider-n", "ypyn10"},
        {"set", "divider-n=4"},
        {"freq", "--fin", "25"},
        {"plan", "--fin", "125", "--p0", "156.25", "--p1", "125"},
        {"plan", "--fin", "125", "--p0", "7"},
        {"plan", "--fin", "125", "--p0", "156.25", "--apply"},
        {"slot", "show", "cfg1"},
        {"-y", "slot", "store", "cfg1"},
        {"slot", "load", "cfg1"},
        {"eeprom", "read", "0", "20"},
        {"-y", "eeprom", "write", "0x10", "1"},
        {"-y", "eeprom", "download", image},
        {"eeprom", "verify", image},
        {"eeprom", "backup", (files / "b.bin").string()},
        {"i2c", "read-words", "0x80", "3"},
        {"i2c", "write", "0x81", "0x25"},
        {"port", "read", "0"},
        {"port", "write", "1", "0"},
        {"save", (files / "s.cbregs").string()},
        {"-y", "load", (files / "s.cbregs").string()},
        {"diff", (files / "s.cbregs").string()},
        {"export", "--format", "csv"},
        {"export", "--format", "c", "-o", (files / "regs.h").string()},
        {"power", "off"},
        {"power", "on"},
        {"i2c-switch", "on"},
    };
    for (const auto& args : commands) {
        std::vector<std::string> withJson = {"--json"};
        withJson.insert(withJson.end(), args.begin(), args.end());
        const CliRun run = RunCli(withJson);
        SCOPED_TRACE(args.front() + " " + (args.size() > 1 ? args[1] : ""));
        EXPECT_LE(run.status, 1) << run.err;
        // One document, with keys of one style and no line break from a caption.
        const auto docs = Documents(run.out);
        ASSERT_EQ(docs.size(), 1u) << run.out;
        if (args.front() != "export") { // a header's or CSV's own lines are its text
            EXPECT_EQ(run.out.find("\\n"), std::string::npos) << run.out;
        }
        for (const auto& [key, value] : docs[0].items()) {
            EXPECT_EQ(key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"),
                      std::string::npos)
                << key;
        }
    }
    // Frequencies are numbers. M=2, N=16, P0=4.
    board().setRegisters({0x00, 0x00, 0x13, 0x00, 0x22, 0xff, 0xf0, 0x16});
    const auto freq = Documents(RunCli({"freq", "--fin", "25", "--json"}).out);
    ASSERT_EQ(freq.size(), 1u);
    EXPECT_EQ(freq[0]["p0_mhz"], 50.0);
    EXPECT_EQ(freq[0]["p0_text"], "50.000");
    EXPECT_EQ(freq[0]["captions"]["n"], "Divider N=16");

    // monitor: one document per line, every line with the same keys, the time in ISO 8601 with
    // milliseconds and zone; a silent chip keeps its lamps as null.
    const CliRun monitor =
        RunCli({"--json", "monitor", "--count", "2", "--interval", "10", "--fin", "25"});
    ASSERT_EQ(RunCli({"i2c-switch", "off"}).status, 0);
    const CliRun silent = RunCli({"monitor", "--count", "1", "--json"});
    auto lines = Documents(monitor.out);
    const auto silentLines = Documents(silent.out);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(silentLines.size(), 1u);
    lines.push_back(silentLines[0]);
    std::vector<std::string> keys;
    for (const auto& [key, value] : lines[0].items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"time", "outcome", "reconnected", "in_use",
                                              "pll_lock", "supplies", "frequencies"}));
    for (const auto& line : lines) {
        std::vector<std::string> has;
        for (const auto& [key, value] : line.items()) {
            has.push_back(key);
        }
        EXPECT_EQ(has, keys) << line.dump();
        const std::string time = line["time"];
        // 2026-12-25T21:04:05.123+01:00
        ASSERT_EQ(time.size(), 29u) << time;
        EXPECT_EQ(time[10], 'T');
        EXPECT_EQ(time[19], '.');
        EXPECT_TRUE(time[23] == '+' || time[23] == '-') << time;
        EXPECT_EQ(time[26], ':');
    }
    EXPECT_EQ(lines[0]["frequencies"]["p0_mhz"], 50.0);
    EXPECT_EQ(lines[2]["outcome"], "chip_silent");
    EXPECT_TRUE(lines[2]["pll_lock"].is_null());
    EXPECT_TRUE(lines[2]["supplies"].is_null());
    EXPECT_TRUE(lines[2]["frequencies"].is_null());
}

// The JSON OUTPUT section of the man page: every key a command prints is named there.
std::string ManPageJsonSection() {
    std::ifstream in(CLOCKBENCH_CLI_MAN_PAGE);
    const std::string page{std::istreambuf_iterator<char>(in), {}};
    const std::size_t start = page.find(".SH JSON OUTPUT");
    EXPECT_NE(start, std::string::npos);
    std::string section = page.substr(start, page.find("\n.SH ", start + 1) - start);
    // roff's quote: {\(dqdevices\(dq: ...} names "devices".
    for (std::size_t at = section.find("\\(dq"); at != std::string::npos;
         at = section.find("\\(dq", at)) {
        section.replace(at, 4, "\"");
    }
    return section;
}

bool NamesWord(const std::string& text, const std::string& word) {
    const auto inWord = [](char c) {
        return std::islower(static_cast<unsigned char>(c)) ||
               std::isdigit(static_cast<unsigned char>(c)) || c == '_';
    };
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || !inWord(text[at - 1])) && (end == text.size() || !inWord(text[end]))) {
            return true;
        }
    }
    return false;
}

// `type` is "int", "num", "str", "bool", "ints" (an array of integers), "array" or "object",
// each optionally "|null".
bool HasType(const nlohmann::ordered_json& value, std::string_view type) {
    if (type.ends_with("|null")) {
        if (value.is_null()) {
            return true;
        }
        type.remove_suffix(5);
    }
    if (type == "int") {
        return value.is_number_integer();
    }
    if (type == "num") {
        return value.is_number();
    }
    if (type == "str") {
        return value.is_string();
    }
    if (type == "bool") {
        return value.is_boolean();
    }
    if (type == "array") {
        return value.is_array();
    }
    if (type == "object") {
        return value.is_object();
    }
    if (type == "ints") {
        return value.is_array() && std::all_of(value.begin(), value.end(),
                                               [](const auto& v) { return v.is_number_integer(); });
    }
    ADD_FAILURE() << "no such type in the table: " << type;
    return false;
}

// Every command's document against the man page: exactly the keys it lists, each of its type.
TEST_F(CliTest, JsonKeysAndTypesAreTheManPagesSchema) {
    using Keys = std::vector<std::pair<std::string, std::string>>;
    const Keys written = {{"written", "ints"}, {"read_back", "ints|null"}, {"differing", "ints"}};
    const Keys slot = {{"slot", "str"}, {"address", "int"}, {"registers", "ints"}};
    const Keys status = {{"chip_address", "int|null"}, {"part", "str|null"},
                         {"revision", "int|null"},     {"port0", "int|null"},
                         {"power", "bool|null"},       {"i2c_switch", "bool|null"},
                         {"supplies", "object|null"},  {"pll_lock", "bool|null"},
                         {"vco_mhz", "num|null"},      {"vco_warning", "str|null"}};
    const Keys download = {{"outcome", "str"},
                           {"bytes", "int"},
                           {"bytes_written", "int"},
                           {"first_mismatch", "int|null"}};
    const auto plus = [](Keys a, const Keys& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::string image = File("fw.bin", Pattern(64));
    const std::string set = (files / "s.cbregs").string();
    const std::vector<std::pair<std::vector<std::string>, Keys>> table = {
        {{"list"}, {{"devices", "array"}}},
        {{"status"}, status},
        {{"status", "--fin", "100"}, status},
        {{"regs"}, {{"registers", "ints"}, {"fields", "object"}}},
        {{"get", "divider-n"}, {{"fields", "object"}}},
        {{"set", "divider-n=4"}, written},
        {{"freq", "--fin", "25"},
         {{"fin_mhz", "num"},
          {"p0_mhz", "num|null"},
          {"p1_mhz", "num|null"},
          {"out10_mhz", "num|null"},
          {"p0_text", "str"},
          {"p1_text", "str"},
          {"out10_text", "str"},
          {"dividers", "object"},
          {"captions", "object"},
          {"inductor", "str"},
          {"loop_filter", "str"},
          {"outputs_enabled", "array"},
          {"vco_mhz", "num|null"},
          {"vco_warning", "str|null"}}},
        {{"plan", "--fin", "125", "--p0", "156.25"}, {{"settings", "array"}}},
        {{"plan", "--fin", "125", "--p0", "156.25", "--apply"},
         plus({{"settings", "array"}}, written)},
        {{"slot", "show", "cfg1"},
         plus(slot, {{"checksum", "int"}, {"checksum_holds", "bool"}, {"fields", "object"}})},
        {{"-y", "slot", "store", "cfg1"}, plus(slot, {{"checksum", "int"}})},
        {{"slot", "load", "cfg1"}, slot},
        {{"eeprom", "read", "0", "4"},
         {{"address", "int"}, {"bytes", "ints"}, {"complete", "bool"}}},
        {{"-y", "eeprom", "write", "0x10", "1"}, {{"address", "int"}, {"bytes_written", "int"}}},
        {{"-y", "eeprom", "download", image}, download},
        {{"eeprom", "verify", image}, download},
        {{"eeprom", "backup", (files / "b.bin").string()}, {{"file", "str"}, {"bytes", "int"}}},
        {{"i2c", "read", "0x80", "2"}, {{"subaddress", "int"}, {"bytes", "ints"}}},
        {{"i2c", "write", "0x81", "0x25"}, {{"subaddress", "int"}, {"bytes", "ints"}}},
        {{"i2c", "read-words", "0x80", "2"}, {{"subaddress", "int"}, {"words", "ints"}}},
        {{"port", "read", "0"}, {{"port", "int"}, {"value", "int"}}},
        {{"port", "write", "1", "0"}, {{"port", "int"}, {"value", "int"}}},
        {{"save", set}, {{"file", "str"}, {"registers", "ints"}}},
        {{"-y", "load", set}, written},
        {{"diff", set}, {{"equal", "bool"}, {"differences", "array"}}},
        {{"export", "--format", "json"}, {{"registers", "ints"}, {"fields", "object"}}},
        {{"power", "off"}, {{"power", "bool"}}},
        {{"power", "on"}, {{"power", "bool"}, {"part", "str|null"}}},
        {{"i2c-switch", "on"}, {{"i2c_switch", "bool"}}},
        {{"monitor", "--count", "1", "--fin", "25"},
         {{"time", "str"},
          {"outcome", "str"},
          {"reconnected", "bool"},
          {"in_use", "bool"},
          {"pll_lock", "bool|null"},
          {"supplies", "object|null"},
          {"frequencies", "object|null"}}},
    };
    const std::string man = ManPageJsonSection();
    for (const auto& [args, keys] : table) {
        std::vector<std::string> withJson = {"--json"};
        withJson.insert(withJson.end(), args.begin(), args.end());
        std::string named;
        for (const std::string& a : args) {
            named += a + " ";
        }
        SCOPED_TRACE(named);
        const CliRun run = RunCli(withJson);
        EXPECT_EQ(run.status, 0) << run.err;
        const auto docs = Documents(run.out);
        ASSERT_EQ(docs.size(), 1u) << run.out;
        std::vector<std::string> got;
        for (const auto& [key, value] : docs[0].items()) {
            got.push_back(key);
        }
        std::vector<std::string> want;
        for (const auto& [key, type] : keys) {
            want.push_back(key);
            EXPECT_TRUE(NamesWord(man, key)) << key << " is not in the man page";
            if (docs[0].contains(key)) {
                EXPECT_TRUE(HasType(docs[0][key], type))
                    << key << " is " << docs[0][key].dump() << ", not " << type;
            }
        }
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

TEST_F(CliTest, GlobalOptionsAfterTheCommand) {
    const CliRun regs = RunCli({"regs", "--json"});
    ASSERT_EQ(regs.status, 0) << regs.err;
    EXPECT_EQ(Documents(regs.out).size(), 1u);
    // -y after the command, as a script writes it: stored without a terminal to ask on.
    board().setRegisters({0x00, 0x25, 0x13, 0x08, 0x31, 0x7f, 0xf2, 0x94});
    const CliRun store = RunCli({"slot", "store", "cfg1", "-y"});
    ASSERT_EQ(store.status, 0) << store.err;
    EXPECT_EQ(board().eeprom(0xa000, 1), std::vector<std::uint8_t>{board().registers()[0]});
    board().clearLog();
    const CliRun chosen =
        RunCli({"get", "divider-n", "--device=" + sim.socketPath(), "--clock", "100"});
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(chosen.out, "4\n");
    EXPECT_EQ(AfterStartUp(board()).front(), (Sent{0x96, 0, 3})); // the 100 kHz choice
    // After "--" an option is a word again.
    EXPECT_NE(RunCli({"get", "--", "--json"}).err.find("unknown field '--json'"),
              std::string::npos);
    // A field code with no divisor needs --raw, which writes it as the register page would.
    const CliRun raw = RunCli({"set", "divider-n=12", "--raw"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(board().registers()[7] & 0x0f, 12);
}

TEST_F(CliTest, AFailedTransferSaysWhereTheRegistersAre) {
    // i2cget's habit: sub-address 0.
    const CliRun zero = RunCli({"i2c", "read", "0", "8"});
    EXPECT_EQ(zero.status, 1);
    EXPECT_EQ(zero.err, "clockbench-cli: i2c read 0x00: the chip did not acknowledge at "
                        "sub-address 0x00; its registers R0..R7 are at 0x80..0x87\n");
    const CliRun past = RunCli({"i2c", "write", "0x86", "1", "2", "3"});
    EXPECT_EQ(past.status, 1);
    EXPECT_NE(past.err.find("its registers R0..R7 are at 0x80..0x87 and this transfer runs to "
                            "0x88"),
              std::string::npos)
        << past.err;
    ASSERT_EQ(RunCli({"i2c-switch", "off"}).status, 0);
    EXPECT_NE(RunCli({"i2c", "read", "0x80"}).err.find("I2C switch closed"), std::string::npos);
}

TEST_F(CliTest, MonitorMakesThePagesTick) {
    const CliRun run = RunCli({"monitor", "--count", "3", "--interval", "20"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" lock=on AVDD=on VDD1=on VDD2=on"), std::string::npos) << lines[0];
    // Each tick: the whole-image read, then port 0.
    const std::vector<Sent> sent = AfterStartUp(board());
    // A tick is eight register reads and one port read, nine requests, so three ticks make 27.
    // Within a tick, offset 7 is the read of R7 and offset 8 that of port 0.
    ASSERT_EQ(sent.size(), 27u);
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_EQ(sent[tick * 9 + 7], (Sent{0x92, 0xD082, 0x87}));
        EXPECT_EQ(sent[tick * 9 + 8], (Sent{0x96, 0, 0}));
    }
}

TEST_F(CliTest, ConfirmationOnATerminal) {
    const std::string image = File("fw.bin", Pattern(16));
    // The second argument is what gets typed at the prompt. The terminal's text is found in out,
    // the question included.
    const CliRun no = RunCliOnTerminal({"eeprom", "download", image}, "n\n");
    EXPECT_EQ(no.status, 2);
    EXPECT_NE(no.out.find("Download 16 bytes of '" + image + "' into the board EEPROM"),
              std::string::npos)
        << no.out;
    // The question comes before any request, so declining leaves the board without even the
    // start-up read.
    EXPECT_TRUE(board().log().empty());

    const CliRun yes = RunCliOnTerminal({"eeprom", "write", "0x10", "0x42"}, "y\n");
    EXPECT_EQ(yes.status, 0) << yes.out;
    EXPECT_EQ(board().eeprom(0x10, 1), std::vector<std::uint8_t>{0x42});
}

// The same download is run twice, on a terminal and through pipes. The second run must put nothing
// but the result line on stdout and nothing at all on stderr, so that scripts need not filter
// progress text.
TEST_F(CliTest, ProgressBarOnlyOnATerminal) {
    const std::string image = File("fw.bin", Pattern(2048));
    const CliRun terminal = RunCliOnTerminal({"-y", "eeprom", "download", image});
    ASSERT_EQ(terminal.status, 0) << terminal.out;
    EXPECT_NE(terminal.out.find("Writing"), std::string::npos) << terminal.out;
    EXPECT_NE(terminal.out.find("Verifying"), std::string::npos);
    EXPECT_NE(terminal.out.find("B/s"), std::string::npos);
    EXPECT_NE(terminal.out.find("100%"), std::string::npos);

    const CliRun piped = RunCli({"-y", "eeprom", "download", image});
    ASSERT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, "downloaded and verified 2048 bytes\n");
    EXPECT_EQ(piped.err, "");
}

} // namespace

namespace {

TEST_F(CliTest, ListNamesTheBoardsAsDashDTakesThem) {
    const CliRun list = RunCli({"list"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, sim.socketPath() + "\n");
    EXPECT_TRUE(board().log().empty());
    const CliRun json = RunCli({"--json", "list"});
    std::string hex;
    for (const unsigned char c : sim.socketPath()) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += {kDigits[c >> 4], kDigits[c & 15]};
    }
    EXPECT_EQ(json.out, R"({"devices":[{"path":")" + sim.socketPath() +
                            R"(","kind":"socket","path_hex":")" + hex +
                            R"("}]})"
                            "\n");
    const CliRun chosen = RunCli({"-d", sim.socketPath(), "port", "read", "3"});
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(chosen.out, "0x00\n");
}

// A board whose name is Latin-1, not UTF-8: the JSON still gives back the bytes that open it.
TEST_F(CliTest, ListJsonCarriesEveryByteOfEveryPath) {
    const std::string latin1 = sim.directory() + "/caf\xe9-\xff.sock";
    testsupport::StuckSocket other(latin1);
    const CliRun run = RunCli({"--json", "list"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json document = nlohmann::json::parse(run.out);
    std::vector<std::string> paths;
    for (const nlohmann::json& device : document.at("devices")) {
        const std::string hex = device.at("path_hex");
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        EXPECT_EQ(hex.size(), 2 * bytes.size()) << hex;
        paths.push_back(bytes);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{sim.socketPath(), latin1}));
    EXPECT_EQ(document["devices"][1]["path"], sim.directory() + "/caf\uFFFD-\uFFFD.sock");
}

TEST_F(CliTest, TraceHasOneLinePerRequest) {
    const std::string image = File("fw.bin", Pattern(100));
    const CliRun run = RunCli({"--trace", "-y", "eeprom", "download", "--full", image});
    ASSERT_EQ(run.status, 0) << run.err;
    // The results stay alone on stdout; the trace goes to stderr.
    EXPECT_EQ(run.out, "downloaded and verified 100 bytes\n");
    std::size_t traced = 0;
    for (const std::string& line : Lines(run.err)) {
        // A line counts as trace if it starts with a digit and contains " 0x", which keeps other
        // stderr text out of the count. The empty check comes before line[0] is read, and the cast
        // is needed because isdigit is undefined for negative char values.
        traced += line.find(" 0x") != std::string::npos && !line.empty() &&
                          std::isdigit(static_cast<unsigned char>(line[0]))
                      ? 1
                      : 0;
    }
    // Start-up read, priming read, 100 writes, 100 reads, the closing chip read.
    EXPECT_EQ(board().log().size(), 203u);
    EXPECT_EQ(traced, board().log().size()) << run.err;
}

TEST_F(CliTest, ABoardInUseByAnotherCliIsRefused) {
    BackgroundCli holder({"monitor", "--interval", "50"});
    ASSERT_TRUE(holder.WaitForOutput("lock="));
    const CliRun refused = RunCli({"regs"});
    EXPECT_EQ(refused.status, 3);
    // The lock tells which process holds the board.
    EXPECT_EQ(refused.err, "clockbench-cli: the board is in use by another program (process " +
                               std::to_string(holder.pid()) +
                               " (clockbench-cli)); close it and try again\n");
    EXPECT_EQ(refused.out, "");
    const CliRun named = RunCli({"-d", sim.socketPath(), "regs"});
    EXPECT_EQ(named.status, 3);
    EXPECT_NE(named.err.find("in use"), std::string::npos) << named.err;
    // Neither another name for the socket nor removing every lock file gets past the holder: the
    // board itself refuses a second program.
    const std::string alias = sim.directory() + "/alias.sock";
    fs::create_symlink(sim.socketPath(), alias);
    const std::size_t served = board().log().size();
    EXPECT_EQ(RunCli({"-d", alias, "regs"}).status, 3);
    for (const auto& entry : fs::directory_iterator(sim.directory())) {
        if (entry.path().extension() == ".lock") {
            fs::remove(entry.path());
        }
    }
    const CliRun unlocked = RunCli({"-d", sim.socketPath(), "regs"});
    EXPECT_EQ(unlocked.status, 3);
    // The board's own refusal names no holder, so the message names none either.
    EXPECT_EQ(unlocked.err, "clockbench-cli: '" + sim.socketPath() +
                                "' is in use by another program; close it and try again\n");
    EXPECT_EQ(unlocked.out, "");
    // What went to the board meanwhile is the holder's: its ticks of nine requests each.
    const std::vector<Sent> sent = Requests(board());
    for (std::size_t i = served; i < sent.size(); ++i) {
        EXPECT_TRUE(sent[i].code == 0x92 || sent[i] == (Sent{0x96, 0, 0})) << i;
    }
    // Ctrl-C ends the monitor cleanly, and the board is free again.
    EXPECT_EQ(holder.Stop().status, 128 + SIGINT);
    EXPECT_EQ(RunCli({"regs"}).status, 0);
}

// The monitor tells a board another program took while the link was down from no board at all.
TEST_F(CliTest, MonitorNamesABoardTakenByAnotherProgram) {
    BackgroundCli monitor({"monitor", "--interval", "50"});
    ASSERT_TRUE(monitor.WaitForOutput("lock="));
    board().unplug();
    ASSERT_TRUE(monitor.WaitForOutput("link lost\n"));
    const int other = sim.HoldAsAnotherProgram();
    ASSERT_GE(other, 0);
    board().plug();
    EXPECT_TRUE(monitor.WaitForOutput("link lost (in use by another program)\n"));
    ::close(other);
    EXPECT_TRUE(monitor.WaitForOutput("reconnected"));
    EXPECT_EQ(monitor.Stop().status, 128 + SIGINT);
}

} // namespace

namespace {

// Each way of finding no board says its own reason and the path, instead of "no board found".
TEST_F(CliTest, NoBoardSaysWhyAndWhere) {
    struct Case {
        const char* name;
        std::function<std::vector<std::string>(const fs::path& dir)> make; // the environment
        std::string said; // what stderr holds, with DIR for the directory
    };
    const Case cases[] = {
        {"a lock file that cannot be used",
         [](const fs::path& dir) {
             fs::create_directory(dir / "board.lock");
             return std::vector<std::string>{};
         },
         "cannot open 'DIR/board.sock': the lock file beside it cannot be used (not a regular "
         "file, or not writable)"},
        {"PYXALINK_DEVICE in a directory others may write to",
         [](const fs::path& dir) {
             const fs::path open = dir / "shared";
             fs::create_directory(open);
             fs::permissions(open, fs::perms::owner_all | fs::perms::group_all);
             return std::vector<std::string>{"PYXALINK_DEVICE=" + (open / "board.sock").string()};
         },
         "cannot open 'DIR/shared/board.sock' (named by PYXALINK_DEVICE): permission denied, or "
         "it is not in a directory private to this user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::SimBoard own;
        const fs::path dir = own.directory();
        std::vector<std::string> env = c.make(dir);
        env.push_back("PYXALINK_DEVICE_DIR=" + dir.string());
        const CliRun run = RunCli({"regs"}, {{}, env});
        EXPECT_EQ(run.status, 3);
        std::string said = c.said;
        said.replace(said.find("DIR"), 3, dir.string());
        EXPECT_EQ(run.err, "clockbench-cli: " + said + "\n");
        EXPECT_TRUE(own.board().log().empty());
    }
    // A board whose backlog is full for the moment.
    const fs::path stuck = files / "stuck";
    fs::create_directory(stuck);
    fs::permissions(stuck, fs::perms::owner_all);
    testsupport::StuckSocket socket((stuck / "board.sock").string());
    const CliRun run = RunCli({"regs"}, {{}, {"PYXALINK_DEVICE_DIR=" + stuck.string()}});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "clockbench-cli: cannot open '" + (stuck / "board.sock").string() +
                           "': it did not take the connection: its backlog is full (the board is "
                           "stopped or swamped); try again\n");
}

// Started with standard output and error closed, the program must not take descriptor 2 for the
// board's socket and write its trace into it.
TEST_F(CliTest, ClosedStandardDescriptorsNeverGetTheBoard) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(STDOUT_FILENO);
        ::close(STDERR_FILENO);
        const std::string cli = CliPath();
        execl(cli.c_str(), cli.c_str(), "--trace", "regs", static_cast<char*>(nullptr));
        _exit(127);
    }
    int waitStatus = 0;
    ASSERT_EQ(waitpid(child, &waitStatus, 0), child);
    ASSERT_TRUE(WIFEXITED(waitStatus));
    EXPECT_EQ(WEXITSTATUS(waitStatus), 0);
    // The start-up read and the eight register reads, nothing that was not a request.
    EXPECT_EQ(AfterStartUp(board()).size(), 8u);
}

// The trace on a standard error nobody reads never holds the board's requests, and a SIGTERM
// still ends the program, with the EEPROM window's closing steps.
TEST_F(CliTest, TraceToAnUnreadPipeNeverHoldsTheBoard) {
    int unread[2];
    ASSERT_EQ(pipe2(unread, O_CLOEXEC), 0);
    const std::string backup = (files / "eeprom.bin").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(unread[1], STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        const std::string cli = CliPath();
        execl(cli.c_str(), cli.c_str(), "--trace", "eeprom", "backup", backup.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(unread[1]);
    // Far more lines than a pipe holds.
    for (int i = 0; i < 1000 && board().log().size() < 8000; ++i) {
        usleep(10'000);
    }
    EXPECT_GE(board().log().size(), 8000u) << "the requests waited for the trace's reader";
    ::kill(child, SIGTERM);
    int waitStatus = 0;
    for (int i = 0; i < 500 && waitpid(child, &waitStatus, WNOHANG) == 0; ++i) {
        usleep(10'000);
    }
    if (waitpid(child, &waitStatus, WNOHANG) == 0) {
        ADD_FAILURE() << "SIGTERM did not end it";
        ::kill(child, SIGKILL);
        waitpid(child, &waitStatus, 0);
    }
    ::close(unread[0]);
    EXPECT_TRUE(WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 128 + SIGTERM) << waitStatus;
    EXPECT_EQ(Requests(board()).back(), (Sent{0x92, 0xD082, 0x80}));
}

// Ctrl-C, and the signals that end a program from outside (kill, the terminal closing, an ssh
// link dropping), stop a long sequence at its next byte with the EEPROM window's closing steps.
TEST_F(CliTest, SignalsStopABackupWithTheWindowClosedAndTheFileUntouched) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        board().clearLog();
        const std::string backup = (files / "eeprom.bin").string();
        File("eeprom.bin", {'o', 'l', 'd'});
        BackgroundCli cli({"eeprom", "backup", backup});
        for (int i = 0; i < 1000 && board().log().size() < 2000; ++i) {
            usleep(10'000);
        }
        ASSERT_GE(board().log().size(), 2000u);
        EXPECT_EQ(cli.Stop(signal).status, 128 + signal);
        EXPECT_EQ(Contents(backup), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        EXPECT_EQ(std::distance(fs::directory_iterator(files), fs::directory_iterator()), 1);
        // The last request is the window's closing read at the chip, so the bridge is back there.
        const std::vector<Sent> sent = Requests(board());
        ASSERT_LT(sent.size(), 65536u);
        EXPECT_EQ(sent.back(), (Sent{0x92, 0xD082, 0x80}));
    }
}

// The monitor ends on a signal as every command a signal stops does, and frees the board.
TEST_F(CliTest, SignalsEndTheMonitorWithTheSignalsStatus) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        BackgroundCli monitor({"monitor", "--interval", "20"});
        ASSERT_TRUE(monitor.WaitForOutput("lock="));
        EXPECT_EQ(monitor.Stop(signal).status, 128 + signal);
        EXPECT_EQ(RunCli({"regs"}).status, 0);
    }
}

// A program killed where nothing can run its closing steps leaves the bridge in the EEPROM's
// mode; the next program's first chip write still reaches the chip, under the chip's mode.
TEST_F(CliTest, BoardLeftInsideAnEepromWindowServesTheNextProgram) {
    std::atomic<int> victim{-1};
    board().setRequestObserver([&](const boardsim::LogEntry& entry) {
        if (entry.request.code == 0x93 && (entry.request.value >> 8) == 0xA0) {
            for (int i = 0; i < 500 && victim <= 0; ++i) {
                usleep(1'000);
            }
            ::kill(victim, SIGKILL); // inside the window, before its closing read
        }
    });
    BackgroundCli cli({"-y", "eeprom", "write", "0x100", "0x5a"});
    victim = cli.pid();
    EXPECT_EQ(cli.Stop(0).status, 128 + SIGKILL); // waits for the kill by the observer
    board().setRequestObserver({});
    ASSERT_EQ(board().mode(), 0x03) << testing::PrintToString(Requests(board()));
    board().clearLog();

    const CliRun write = RunCli({"i2c", "write", "0x81", "0x11"});
    EXPECT_EQ(write.status, 0) << write.err;
    EXPECT_EQ(board().registers()[1], 0x11);
    // Only the return to the chip is added, and only before the first chip write.
    EXPECT_EQ(AfterStartUp(board()),
              (std::vector<Sent>{{0x92, 0xD082, 0x80}, {0x93, 0xD011, 0x81}}));
}

// The same board when the return to the chip's mode fails: the write would go out under the
// EEPROM's 16-bit mode, so it is not sent, and the message names the read that failed. The next
// program returns to the chip again before its write.
TEST_F(CliTest, AChipWriteWhoseModeReadFailedIsNotSent) {
    std::vector<std::uint8_t> reply;
    board().handle({0x92, 0xA003, 0x0000, 1}, reply); // a killed program's EEPROM read
    ASSERT_EQ(board().mode(), 0x03);
    board().clearLog();
    board().failRequest(2); // the start-up read of port 3 goes through
    const CliRun failed = RunCli({"i2c", "write", "0x81", "0x11"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err,
              "clockbench-cli: i2c write 0x81: the read that sets the bridge to the chip's "
              "mode failed (no acknowledge), so nothing was written\n");
    EXPECT_EQ(AfterStartUp(board()), (std::vector<Sent>{{0x92, 0xD082, 0x80}}));
    EXPECT_NE(board().registers()[1], 0x11);
    board().clearLog();

    const CliRun write = RunCli({"i2c", "write", "0x81", "0x11"});
    EXPECT_EQ(write.status, 0) << write.err;
    EXPECT_EQ(AfterStartUp(board()),
              (std::vector<Sent>{{0x92, 0xD082, 0x80}, {0x93, 0xD011, 0x81}}));

    // A slot load whose return to the chip fails twice (the window's closing read, then the one
    // before the image write) writes nothing either, and says why.
    ASSERT_EQ(RunCli({"-y", "slot", "store", "cfg1"}).status, 0);
    board().handle({0x92, 0xA003, 0x0000, 1}, reply);
    board().clearLog();
    board().failRequest(11); // port 3, the nine record reads, then the closing read
    board().failRequest(12);
    const CliRun load = RunCli({"slot", "load", "cfg1"});
    EXPECT_EQ(load.status, 1);
    EXPECT_NE(load.err.find("the read that sets the bridge to the chip's mode failed"),
              std::string::npos)
        << load.err;
    const std::vector<Sent> sent = AfterStartUp(board());
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const Sent& r) { return r.code == 0x93; }),
              0)
        << testing::PrintToString(sent);
}

} // namespace

namespace {

// Only R7 is changed by the command, but the fault is put into R6, so the read back has to compare
// the whole image and not just the register of the field that was set.
TEST_F(CliTest, SetNamesTheRegistersThatReadBackOtherwise) {
    board().setRegisters({0x00, 0x00, 0x13, 0x00, 0x22, 0xff, 0xf0, 0x16});
    // Something changes R6 between the write and the read back: the start-up read, the image read
    // and the eight writes come first.
    auto seen = std::make_shared<int>(0);
    board().setRequestObserver([this, seen](const boardsim::LogEntry&) {
        // The count reaches 17 at the write of R7, the last of the eight. R6 was written one
        // request earlier, so the new value is not overwritten, and the read back starts with the
        // next request.
        if (++*seen == 1 + 8 + 8) {
            auto r = board().registers();
            r[6] = 0x05;
            board().setRegisters(r);
        }
    });
    const CliRun run = RunCli({"set", "divider-n=1"});
    // Removes the callback, which captures this, before the fixture is torn down.
    board().setRequestObserver({});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "clockbench-cli: set: the chip holds other values after the write: R6 wrote "
                       "0xf0 read 0x05\n");
}

} // namespace

namespace {

TEST_F(CliTest, ResultsThatCannotBeWrittenAreNoSuccess) {
    // Writes to /dev/full fail with ENOSPC. With buffered output the error may not appear until
    // the final flush, so the CLI has to check that as well before it reports success. The quotes
    // keep a path with spaces in one piece for the shell.
    const std::string command = "'" + CliPath() + "' regs >/dev/full 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

} // namespace

namespace {

TEST_F(CliTest, StatusOfAChipThatCannotAnswer) {
    // The switch state is held by the board, so it is still off when the next process asks for the
    // status.
    ASSERT_EQ(RunCli({"i2c-switch", "off"}).status, 0);
    const CliRun cut = RunCli({"status"});
    // An open switch explains why the chip cannot be reached, so the part is reported as unknown
    // and the command succeeds. The same silence with the switch closed gives status 1 below.
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_NE(cut.out.find("part: unknown\n"), std::string::npos) << cut.out;
    EXPECT_NE(cut.out.find("i2c switch: off\n"), std::string::npos) << cut.out;
    // Switch closed and power on, yet the chip is silent: that is a failure.
    ASSERT_EQ(RunCli({"i2c-switch", "on"}).status, 0);
    board().setChipNack(true);
    const CliRun silent = RunCli({"status"});
    EXPECT_EQ(silent.status, 1);
    EXPECT_EQ(silent.err, "clockbench-cli: status: the chip did not answer the register read\n");
    board().setChipNack(false);
    const CliRun fine = RunCli({"status"});
    EXPECT_EQ(fine.status, 0);
    EXPECT_EQ(fine.out, "chip address: 0xd0\npart: QLK4402\nrevision: 0\npower: on\n"
                        "i2c switch: on\nAVDD: on\nVDD1: on\nVDD2: on\nPLL lock: locked\n");
}

} // namespace

// Fifty programs started together against one board, each waiting its turn: every one gets the
// board and prints the whole register set, none is told the board is in use or swamped.
TEST_F(CliTest, FiftyWaitingProgramsAllGetTheBoardInTurn) {
    board().setRegisters({0x00, 0x25, 0x13, 0x08, 0x31, 0x7f, 0xf2, 0x94});
    const std::string expected = RunCli({"regs"}).out;
    ASSERT_EQ(Lines(expected).size(), 8u + 30u);
    std::vector<CliRun> runs(50);
    std::vector<std::thread> threads;
    for (CliRun& run : runs) {
        threads.emplace_back([&run] { run = RunCli({"--wait", "60", "regs"}); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const CliRun& run : runs) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expected);
    }
}

// A wait that runs out is today's refusal, naming the holder; a bad wait is a usage error.
TEST_F(CliTest, WaitThatRunsOutNamesTheHolder) {
    BackgroundCli holder({"monitor", "--interval", "50"});
    ASSERT_TRUE(holder.WaitForOutput("lock="));
    const auto start = std::chrono::steady_clock::now();
    const CliRun refused = RunCli({"--wait", "0.4", "regs"});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.err.find("is in use by another program (process " +
                               std::to_string(holder.pid()) + " (clockbench-cli))"),
              std::string::npos)
        << refused.err;
    holder.Stop();
    for (const char* bad : {"-1", "5s", "", "1e9"}) {
        const CliRun run = RunCli({"--wait", bad, "regs"});
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_NE(run.err.find("invalid --wait"), std::string::npos) << run.err;
    }
}

// Programs that do not wait, run in loops side by side: each one refused is refused by the lock,
// naming the program that holds the board, never by the board's own "in use" after it took the
// locks.
TEST_F(CliTest, RefusalsComeFromTheLockAndNameTheHolder) {
    std::vector<std::vector<CliRun>> loops(4);
    std::vector<std::thread> threads;
    for (std::vector<CliRun>& loop : loops) {
        threads.emplace_back([&loop] {
            for (int i = 0; i < 60; ++i) {
                loop.push_back(RunCli({"i2c", "read", "0x80"}));
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    int served = 0;
    for (const std::vector<CliRun>& loop : loops) {
        for (const CliRun& run : loop) {
            if (run.status == 0) {
                ++served;
                continue;
            }
            EXPECT_EQ(run.status, 3) << run.err;
            EXPECT_NE(run.err.find("is in use by another program (process "), std::string::npos)
                << run.err;
        }
    }
    EXPECT_GT(served, 0);
}
