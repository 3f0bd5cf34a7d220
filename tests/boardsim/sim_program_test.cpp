// SPDX-License-Identifier: MIT
// clockbench-sim as a process: its socket, its console, its ways of stopping.
#include "tests/boardsim/raw_client.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using boardsim_test::RawClient;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

class SimProcess {
public:
    SimProcess(const std::string& deviceDir, std::vector<std::string> args) {
        int in[2], out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);

        std::vector<std::string> env = {"PYXALINK_DEVICE_DIR=" + deviceDir};
        for (char** e = environ; *e; ++e) {
            if (std::string(*e).rfind("PYXALINK_DEVICE_DIR=", 0) != 0) {
                env.push_back(*e);
            }
        }
        args.insert(args.begin(), CLOCKBENCH_SIM_PATH);
        auto pointers = [](std::vector<std::string>& v) {
            std::vector<char*> p;
            for (auto& s : v) {
                p.push_back(s.data());
            }
            p.push_back(nullptr);
            return p;
        };
        auto argv = pointers(args);
        auto envp = pointers(env);
        EXPECT_EQ(
            ::posix_spawn(&m_pid, CLOCKBENCH_SIM_PATH, &actions, nullptr, argv.data(), envp.data()),
            0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
    }

    ~SimProcess() {
        closeInput();
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_stdout);
    }

    void say(const std::string& line) {
        std::string text = line + "\n";
        ASSERT_EQ(::write(m_stdin, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void closeInput() {
        if (m_stdin >= 0) {
            ::close(m_stdin);
            m_stdin = -1;
        }
    }

    // Reads standard output until `text` has appeared; everything read is kept.
    bool waitForOutput(const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (m_output.find(text, m_seen) == std::string::npos) {
            pollfd p{m_stdout, POLLIN, 0};
            if (std::chrono::steady_clock::now() > deadline || ::poll(&p, 1, 100) < 0) {
                return false;
            }
            if (p.revents) {
                char buf[512];
                ssize_t n = ::read(m_stdout, buf, sizeof buf);
                if (n <= 0) {
                    return m_output.find(text, m_seen) != std::string::npos;
                }
                m_output.append(buf, static_cast<std::size_t>(n));
            }
        }
        m_seen = m_output.find(text, m_seen) + text.size();
        return true;
    }
    const std::string& output() const { return m_output; }

    void signal(int sig) { ::kill(m_pid, sig); }

    // The exit code, or -1 when the process does not end in time or ends by a signal.
    int wait() {
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    std::string m_output;
    std::size_t m_seen = 0;
};

class SimProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "cb-simprog-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_devices = m_root + "/devices";
        m_socket = m_devices + "/board.sock";
    }
    void TearDown() override { fs::remove_all(m_root); }

    std::string m_root;
    std::string m_devices;
    std::string m_socket;
};

Bytes ping(RawClient& c) {
    return c.request(0x96, 0, 0, 1);
}

} // namespace

TEST_F(SimProgram, ConsoleShowsTheBoardAndPlugsItInAndOut) {
    SimProcess sim(m_devices, {"--no-eeprom-file"});
    ASSERT_TRUE(sim.waitForOutput(m_socket)) << sim.output();
    ASSERT_TRUE(exists(m_socket));
    RawClient c(m_socket);
    EXPECT_EQ(ping(c), (Bytes{0x00, 0x60})) << "starts powered, switch closed, PLL locked";

    sim.say("regs");
    EXPECT_TRUE(sim.waitForOutput("R0=80 R1=00 R2=22 R3=00 R4=22 R5=FF R6=F0 R7=85"))
        << sim.output();
    sim.say("eeprom A000 2");
    EXPECT_TRUE(sim.waitForOutput("A000: FF FF\n")) << sim.output();

    sim.say("unplug");
    ASSERT_TRUE(sim.waitForOutput("unplugged"));
    EXPECT_FALSE(exists(m_socket));
    EXPECT_TRUE(c.closedByPeer());
    sim.say("plug");
    ASSERT_TRUE(sim.waitForOutput("plugged in"));
    RawClient again(m_socket);
    sim.say("nack on");
    ASSERT_TRUE(sim.waitForOutput("chip nack on"));
    EXPECT_EQ(again.request(0x92, 0xD082, 0x80, 1), Bytes{0x01});

    sim.say("frobnicate");
    EXPECT_TRUE(sim.waitForOutput("help"));
    sim.say("quit");
    EXPECT_EQ(sim.wait(), 0);
    EXPECT_FALSE(exists(m_socket));
}

TEST_F(SimProgram, EndOfInputQuits) {
    SimProcess sim(m_devices, {"--no-eeprom-file", "--name", "bench2", "--straps", "3"});
    ASSERT_TRUE(sim.waitForOutput(m_devices + "/bench2.sock"));
    sim.say("ports");
    EXPECT_TRUE(sim.waitForOutput("P3=C0"));
    sim.closeInput();
    EXPECT_EQ(sim.wait(), 0);
    EXPECT_FALSE(exists(m_devices + "/bench2.sock"));
}

TEST_F(SimProgram, SigtermStopsCleanlyAndFlushesTheEepromFile) {
    const std::string file = m_root + "/state/clockbench/eeprom.bin";
    SimProcess sim(m_devices, {"--no-console", "--eeprom", file, "--trace"});
    ASSERT_TRUE(sim.waitForOutput(m_socket));
    {
        RawClient c(m_socket);
        ASSERT_EQ(c.request(0x92, 0xA003, 0x0042, 1), (Bytes{0x00, 0xFF}));
        ASSERT_EQ(c.request(0x93, 0xA0C3, 0x0042, 1), (Bytes{0x00, 0x00}));
    }
    EXPECT_TRUE(sim.waitForOutput("93 value=A0C3 index=0042 length=1 -> Ok"));
    sim.signal(SIGTERM); // well before the idle save would have run
    EXPECT_EQ(sim.wait(), 0);
    EXPECT_FALSE(exists(m_socket));
    std::ifstream in(file, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(bytes.size(), 65536u);
    EXPECT_EQ(bytes[0x42], 0xC3);
}

TEST_F(SimProgram, RefusesBadOptionsAndASecondBoardOnTheSameSocket) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--revision", "8"},
                                          {"--part", "4403"},
                                          {"--straps", "4"},
                                          {"--name", "a/b"},
                                          {"--frequency", "1"},
                                          {"--eeprom"}}) {
        SimProcess bad(m_devices, args);
        EXPECT_EQ(bad.wait(), 2) << args[0];
    }
    SimProcess first(m_devices, {"--no-eeprom-file", "--no-console"});
    ASSERT_TRUE(first.waitForOutput(m_socket));
    SimProcess second(m_devices, {"--no-eeprom-file", "--no-console"});
    EXPECT_EQ(second.wait(), 1);
    RawClient c(m_socket);
    EXPECT_EQ(ping(c).size(), 2u) << "the first board keeps its socket";
    first.signal(SIGINT);
    EXPECT_EQ(first.wait(), 0);
}
