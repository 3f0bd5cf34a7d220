// SPDX-License-Identifier: MIT
// clockbench-cli --all: one command on each board `list` prints, in turn, against two real
// simulated boards in one device directory.
#include "tests/cli/cli_runner.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/sim/sim_board.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <csignal>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace clitest;

class EveryBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Listed after "a": the second board, with other straps and revision so that its
        // answers differ.
        ASSERT_TRUE(second.start());
        ASSERT_EQ(RunCli({"list"}).out, a() + "\n" + b() + "\n");
    }
    std::string a() const { return sim.socketPath(); }
    std::string b() const { return second.socketPath(); }

    static boardsim::BoardOptions Other() {
        boardsim::BoardOptions options;
        options.addressStraps = 2;
        options.revision = 1;
        return options;
    }

    testsupport::SimBoard sim;
    boardsim::Board board2{Other()};
    boardsim::Server second{board2, sim.directory(), "second"};
};

TEST_F(EveryBoardTest, OneBlockPerBoardInTurn) {
    const CliRun run = RunCli({"--all", "port", "read", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "==> " + a() + " <==\n0x00\n\n==> " + b() + " <==\n0x80\n");
    EXPECT_EQ(run.err, "");
    // Each board got its own run, as `-d PATH port read 3` makes it: the start-up read, then the
    // command's.
    for (const boardsim::Board* board : {&sim.board(), &board2}) {
        EXPECT_EQ(Requests(*board), (std::vector<Sent>{{0x96, 0, 3}, {0x96, 0, 3}}));
    }
}

// The exit status is the worst of the boards', and a board that fails stops none after it.
TEST_F(EveryBoardTest, ExitStatusIsTheWorstOfTheBoards) {
    struct Case {
        bool firstHeld;
        bool secondSilent;
        int status;
    };
    for (const Case c :
         {Case{false, false, 0}, Case{false, true, 1}, Case{true, false, 3}, Case{true, true, 3}}) {
        SCOPED_TRACE(testing::Message()
                     << "first held " << c.firstHeld << ", second silent " << c.secondSilent);
        const int held = c.firstHeld ? sim.HoldAsAnotherProgram() : -1;
        board2.setChipNack(c.secondSilent);
        board2.clearLog();
        const CliRun run = RunCli({"--all", "get", "divider-n"});
        if (held >= 0) {
            ::close(held);
        }
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out.find("==> " + b() + " <==\n"), run.out.find("\n==> ") + 1) << run.out;
        EXPECT_FALSE(board2.log().empty()) << "the second board was never tried";
        // A message names the board it is about.
        EXPECT_EQ(run.err.find("clockbench-cli: " + a() + ": ") != std::string::npos, c.firstHeld)
            << run.err;
        EXPECT_EQ(run.err.find("clockbench-cli: " + b() + ": get: ") != std::string::npos,
                  c.secondSilent)
            << run.err;
    }
}

TEST_F(EveryBoardTest, JsonIsOneObjectPerBoardNamingIt) {
    // Each board's object holds the document `-d PATH --json regs` prints, as it stands: nothing
    // of one board's reaches the other's.
    const CliRun both = RunCli({"--all", "--json", "regs"});
    ASSERT_EQ(both.status, 0) << both.err;
    ASSERT_EQ(Lines(both.out).size(), 2u) << both.out;
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string device = i == 0 ? a() : b();
        const auto object = nlohmann::json::parse(Lines(both.out)[i]);
        EXPECT_EQ(object["device"], device);
        EXPECT_EQ(object["result"],
                  nlohmann::json::parse(RunCli({"-d", device, "--json", "regs"}).out));
    }
    EXPECT_NE(nlohmann::json::parse(Lines(both.out)[0])["result"],
              nlohmann::json::parse(Lines(both.out)[1])["result"]);

    board2.setChipNack(true);
    const CliRun run = RunCli({"--all", "--json", "regs"});
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    const auto first = nlohmann::json::parse(lines[0]);
    const auto second = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(first["device"], a());
    EXPECT_EQ(first["exit_status"], 0);
    EXPECT_EQ(first["messages"], nlohmann::json::array());
    EXPECT_EQ(second["device"], b());
    EXPECT_EQ(second["exit_status"], 1);
    EXPECT_TRUE(second["result"].is_null()) << second;
    ASSERT_EQ(second["messages"].size(), 1u);
    EXPECT_NE(run.err.find(second["messages"][0].get<std::string>()), std::string::npos);

    // A stream of documents (monitor) is an array of them, one board after the other.
    board2.setChipNack(false);
    const CliRun monitor =
        RunCli({"--all", "--json", "monitor", "--count", "2", "--interval", "1"});
    ASSERT_EQ(monitor.status, 0) << monitor.err;
    for (const std::string& line : Lines(monitor.out)) {
        const auto object = nlohmann::json::parse(line);
        ASSERT_TRUE(object["result"].is_array()) << line;
        EXPECT_EQ(object["result"].size(), 2u);
        EXPECT_EQ(object["result"][1]["outcome"], "refreshed");
    }
    EXPECT_EQ(Lines(monitor.out).size(), 2u);
}

TEST_F(EveryBoardTest, UsageErrorsAndNoBoardSendNothing) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--all", "-d", "x", "regs"}, 2, "--all runs on each board; --device names one"},
        {{"--all", "list"}, 2, "list: uses no board; --all runs a command on each board"},
        {{"--all", "plan", "--fin", "125", "--p0", "156.25"}, 2, "plan --fin: uses no board"},
        {{"--all", "get", "no-such-field"}, 2, "get: unknown field"},
        // One file for every board would keep the last board's alone.
        {{"--all", "save", "set.cbregs"}, 2, "save set.cbregs: writes one file, 'set.cbregs'"},
        {{"--all", "eeprom", "backup", "e.bin"}, 2, "eeprom backup: writes one file, 'e.bin'"},
        {{"--all", "export", "--format", "c", "-o", "r.h"}, 2, "writes one file, 'r.h'"},
        // Without a terminal to ask on, nothing changes on any board.
        {{"--all", "slot", "store", "cfg1"}, 2, "there is no terminal to confirm on"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[1];
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(sim.board().log().empty());
    EXPECT_TRUE(board2.log().empty());

    testsupport::TempDir empty;
    CliInput elsewhere;
    elsewhere.env = {"PYXALINK_DEVICE_DIR=" + empty.path()};
    const CliRun none = RunCli({"--all", "regs"}, elsewhere);
    EXPECT_EQ(none.status, 3);
    EXPECT_NE(none.err.find("no board found"), std::string::npos) << none.err;
}

TEST_F(EveryBoardTest, AChangeIsAskedOnceForEveryBoard) {
    const CliRun refused = RunCliOnTerminal({"--all", "slot", "store", "cfg1"}, "n\n");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.out.find("On each of 2 boards (" + a() + ", " + b() +
                               "): Store the chip's registers into CFG1 of the board EEPROM?"),
              std::string::npos)
        << refused.out;
    EXPECT_TRUE(board2.log().empty());

    // The README's one line in place of its `list | while` loop.
    const CliRun stored = RunCli({"--all", "-y", "slot", "store", "cfg1"});
    ASSERT_EQ(stored.status, 0) << stored.err;
    for (boardsim::Board* board : {&sim.board(), &board2}) {
        const std::vector<std::uint8_t> slot = board->eeprom(0xA000, 8);
        const std::array<std::uint8_t, 8> chip = board->registers();
        EXPECT_EQ(slot, std::vector<std::uint8_t>(chip.begin(), chip.end()));
    }
}

// Ctrl-C stops the board in hand at its next byte, with its EEPROM window closed, and no board
// after it is touched.
TEST_F(EveryBoardTest, AnInterruptStopsAtOnce) {
    testsupport::TempDir temp;
    const std::string image = temp.path() + "/fw.bin";
    std::ofstream(image, std::ios::binary) << std::string(4000, '\x5a');
    BackgroundCli run({"--all", "-y", "eeprom", "download", "--full", image});
    ASSERT_TRUE(run.WaitForOutput("==> " + a() + " <==\n"));
    while (sim.board().log().size() < 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const CliRun stopped = run.Stop(SIGINT);
    EXPECT_EQ(stopped.status, 130) << stopped.err;
    EXPECT_EQ(stopped.out.find("==> " + b()), std::string::npos) << stopped.out;
    EXPECT_TRUE(board2.log().empty());
    // The window's return to the chip was the last request.
    const std::vector<Sent> sent = Requests(sim.board());
    EXPECT_EQ(sent.back().code, 0x92);
    EXPECT_EQ(sent.back().value >> 8, 0xD0);
}

} // namespace
