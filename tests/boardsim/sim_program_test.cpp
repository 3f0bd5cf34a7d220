// SPDX-License-Identifier: MIT
// clockbench-sim as a process: its socket, its console, its ways of stopping.
#include "tests/boardsim/raw_client.h"
#include "tests/support/stuck_socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>

// Runs the simulator as a child process and checks it from outside, through its socket, its
// standard streams, signals and its exit code. The SimProgram fixture gives each test a fresh
// temporary root, SimProcess spawns the program with its device directory set there, and RawClient
// connects to the socket the program makes. A test has to know that the socket is up before it
// connects, usually by waiting for the socket's path in the output. Console lines go in through
// say() and their results come back through waitForOutput(), which has to be asked for texts in
// the order they are printed. wait() then collects the exit code, and the SimProcess destructor
// kills a child that is still running.
extern char** environ;

using boardsim_test::RawClient;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// lstat() does not follow symbolic links, so a dangling link counts as present. A file of any type
// counts too, and any lstat() failure reads as absent.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Its standard error: the test's, closed (with standard input and output too), or with its output.
enum class Streams { ErrorsToTheTest, AllClosed, ErrorsWithOutput };

// Owns one child process and the parent's ends of its two pipes. The process is reaped exactly
// once, either by wait() or by the destructor.
class SimProcess {
public:
    // Failures are reported with EXPECT because GoogleTest's ASSERT macros return from the
    // function, which a constructor does not allow.
    SimProcess(const std::string& deviceDir, std::vector<std::string> args,
               Streams streams = Streams::ErrorsToTheTest) {
        int in[2], out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The spawn carries out these actions in the order they are added, so the pipe ends are
        // copied onto the standard numbers before anything is closed.
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The child must not keep the parent's ends. If it held the write end of its own input,
        // closeInput() would never show it an end of input.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Errors share the output pipe, so waitForOutput() sees both streams in the order they
        // were written.
        if (streams == Streams::ErrorsWithOutput) {
            posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        }
        // Added last, these closes undo the copies made above and leave the child without
        // descriptors 0, 1 and 2.
        if (streams == Streams::AllClosed) {
            for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
                posix_spawn_file_actions_addclose(&actions, fd);
            }
        }

        std::vector<std::string> env = {"PYXALINK_DEVICE_DIR=" + deviceDir};
        // An inherited PYXALINK_DEVICE_DIR is left out, so the child finds just the one entry that
        // names the test's directory.
        for (char** e = environ; *e; ++e) {
            if (std::string(*e).rfind("PYXALINK_DEVICE_DIR=", 0) != 0) {
                env.push_back(*e);
            }
        }
        // By convention the first argument is the program's own path, so the caller's options
        // start at the second.
        args.insert(args.begin(), CLOCKBENCH_SIM_PATH);
        // The pointers refer to the strings' own storage, so args and env must stay alive and
        // unchanged until the spawn returns. The null at the end marks where each array stops.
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
        // After the spawn the parent gives up the child's pipe ends. While it held the write end
        // of the output, reading m_stdout could not report an end once the child had exited.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
    }

    ~SimProcess() {
        // Runs even after a failed assertion has left the test early, so no child outlives its
        // test. After a successful wait() m_pid is -1 and the kill is skipped, since that process
        // number may already belong to another process.
        closeInput();
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_stdout);
    }

    // The newline completes the console line. A failed write is a fatal failure, but it returns
    // only from say(), and the calling test goes on.
    void say(const std::string& line) {
        std::string text = line + "\n";
        ASSERT_EQ(::write(m_stdin, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // May be called repeatedly: m_stdin becomes -1 after the first close, so the destructor does
    // not close a number that has been reused since.
    void closeInput() {
        if (m_stdin >= 0) {
            ::close(m_stdin);
            m_stdin = -1;
        }
    }

    // Reads standard output until `text` has appeared; everything read is kept.
    bool waitForOutput(const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + 5s;
        // The search starts at m_seen, just past the previous match, so one printed line cannot
        // satisfy two waits. A repeated "input clock 125.5 MHz" has to be printed again to be
        // found again.
        while (m_output.find(text, m_seen) == std::string::npos) {
            pollfd p{m_stdout, POLLIN, 0};
            // Polling in slices of 100 ms lets the five second deadline be checked even when the
            // child prints nothing.
            if (std::chrono::steady_clock::now() > deadline || ::poll(&p, 1, 100) < 0) {
                return false;
            }
            // A hang-up also sets revents, so the read below runs and finds the end of output
            // instead of polling until the deadline.
            if (p.revents) {
                char buf[512];
                ssize_t n = ::read(m_stdout, buf, sizeof buf);
                if (n <= 0) {
                    return m_output.find(text, m_seen) != std::string::npos;
                }
                m_output.append(buf, static_cast<std::size_t>(n));
            }
        }
        // Moves past the match only on success. After a failed wait the same unread text is still
        // there for the next search.
        m_seen = m_output.find(text, m_seen) + text.size();
        return true;
    }
    const std::string& output() const { return m_output; }

    // Has to come before a successful wait(), which sets m_pid to -1, a value kill() takes to mean
    // every process the caller may signal.
    void signal(int sig) { ::kill(m_pid, sig); }
    pid_t pid() const { return m_pid; }

    // The exit code (128 + N after signal N, as a shell shows it), or -1 when the process does not
    // end in time.
    int wait() {
        // 500 tries with 10 ms between them give the process about five seconds. WNOHANG keeps a
        // hung child from hanging the test too.
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                // A process ended by SIGKILL, signal 9, gives 137, and one ended by SIGTERM,
                // signal 15, gives 143. A handled signal followed by a normal exit gives the plain
                // exit code.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
    // Offset in m_output just past the last matched text; it only moves forward.
    std::size_t m_seen = 0;
};

// The device directory is only named here and not created, so each run also shows that the program
// makes it. SimProcess objects are locals of the test body and are gone before TearDown() removes
// the tree.
class SimProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "cb-simprog-XXXXXX").string();
        // mkdtemp() replaces the X characters in place, so it needs a writable string, and m_root
        // must be taken from it afterwards.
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

// A served read gives two bytes, status 0 and the port's value. In these tests the value is 60
// while the PLL is locked and 40 while it is not, a difference of bit 5.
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
    // A failed request is answered by its status alone, so the expected answer is one byte even
    // though one byte of data was asked for.
    EXPECT_EQ(again.request(0x92, 0xD082, 0x80, 1), Bytes{0x01});

    sim.say("frobnicate");
    EXPECT_TRUE(sim.waitForOutput("help"));
    sim.say("quit");
    EXPECT_EQ(sim.wait(), 0);
    EXPECT_FALSE(exists(m_socket));
}

// The input clock from the option and from the console, the lock it allows and the outputs.
TEST_F(SimProgram, InputClockDrivesTheLockAndTheOutputs) {
    // A lock time of 0 lets the tests read the port right after a change and find the PLL locked,
    // without a pause.
    SimProcess sim(m_devices, {"--no-eeprom-file", "--fin", "125", "--lock-time", "0"});
    ASSERT_TRUE(sim.waitForOutput(m_socket)) << sim.output();
    ASSERT_TRUE(sim.waitForOutput("input clock 125 MHz")) << sim.output();
    RawClient c(m_socket);
    EXPECT_EQ(ping(c), (Bytes{0x00, 0x60})) << "the power-up defaults lock at 125 MHz";

    sim.say("outputs");
    // The numbers follow from the input: 125 MHz times 20 is a VCO of 2500 MHz, and a division by
    // 8 gives 312.5 MHz. By the same factor, 100 MHz gives 2000 MHz and 125.5 MHz gives 2510 MHz
    // further down.
    EXPECT_TRUE(sim.waitForOutput("input 125 MHz, VCO 2500 MHz, PLL locked\n"
                                  "Y0 312.5 MHz (PLL through P0)\n"))
        << sim.output();
    EXPECT_TRUE(sim.waitForOutput("Y9 312.5 MHz (PLL through P1)\n"
                                  "Y10 125 MHz (input through the bypass)\n"))
        << sim.output();

    sim.say("fin 0");
    ASSERT_TRUE(sim.waitForOutput("input clock removed\n")) << sim.output();
    EXPECT_EQ(ping(c), (Bytes{0x00, 0x40}));
    sim.say("outputs");
    EXPECT_TRUE(sim.waitForOutput("Y10 off (no input clock)\n")) << sim.output();
    sim.say("fin 100");
    ASSERT_TRUE(sim.waitForOutput("input clock 100 MHz\n"));
    EXPECT_EQ(ping(c), (Bytes{0x00, 0x40})) << "VCO 2 GHz: below inductor 0";
    sim.say("fin 125.5");
    ASSERT_TRUE(sim.waitForOutput("input clock 125.5 MHz\n"));
    EXPECT_EQ(ping(c), (Bytes{0x00, 0x60})) << "VCO 2.51 GHz: the range's top edge";

    sim.say("unlock on");
    ASSERT_TRUE(sim.waitForOutput("PLL out of lock until unlock off\n"));
    EXPECT_EQ(ping(c), (Bytes{0x00, 0x40}));
    EXPECT_EQ(c.request(0x92, 0xD082, 0x80, 1), (Bytes{0x00, 0x00})) << "R0 bit 7 follows";
    sim.say("unlock off");
    ASSERT_TRUE(sim.waitForOutput("PLL locks again after the lock time\n"));
    EXPECT_EQ(ping(c), (Bytes{0x00, 0x60}));

    // A number with trailing characters is refused as a whole. Had the leading 12 been accepted,
    // the bare "fin" below would report 12 MHz.
    sim.say("fin 12x");
    EXPECT_TRUE(sim.waitForOutput("fin wants a frequency in MHz")) << sim.output();
    sim.say("fin");
    EXPECT_TRUE(sim.waitForOutput("input clock 125.5 MHz\n")) << "unchanged by the bad line";
    sim.say("quit");
    EXPECT_EQ(sim.wait(), 0);
}

TEST_F(SimProgram, EndOfInputQuits) {
    SimProcess sim(m_devices, {"--no-eeprom-file", "--name", "bench2", "--straps", "3"});
    ASSERT_TRUE(sim.waitForOutput(m_devices + "/bench2.sock"));
    sim.say("ports");
    // C0 is the strap value 3 in the top two bits of the port.
    EXPECT_TRUE(sim.waitForOutput("P3=C0"));
    sim.closeInput();
    EXPECT_EQ(sim.wait(), 0);
    EXPECT_FALSE(exists(m_devices + "/bench2.sock"));
}

TEST_F(SimProgram, SigtermStopsCleanlyAndFlushesTheEepromFile) {
    // The folders above the file do not exist yet, so the program has to create them as well.
    const std::string file = m_root + "/state/clockbench/eeprom.bin";
    SimProcess sim(m_devices, {"--no-console", "--eeprom", file, "--trace"});
    ASSERT_TRUE(sim.waitForOutput(m_socket));
    {
        RawClient c(m_socket);
        ASSERT_EQ(c.request(0x92, 0xA003, 0x0042, 1), (Bytes{0x00, 0xFF}));
        // The low byte of the value is the data, so A0C3 at index 0042 must be found as C3 at
        // offset 0x42 of the file.
        ASSERT_EQ(c.request(0x93, 0xA0C3, 0x0042, 1), (Bytes{0x00, 0x00}));
    }
    EXPECT_TRUE(sim.waitForOutput("93 value=A0C3 index=0042 length=1 -> Ok"));
    sim.signal(SIGTERM); // well before the idle save would have run
    EXPECT_EQ(sim.wait(), 0);
    EXPECT_FALSE(exists(m_socket));
    std::ifstream in(file, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    // The file holds the whole memory image, although a single byte was written.
    ASSERT_EQ(bytes.size(), 65536u);
    EXPECT_EQ(bytes[0x42], 0xC3);
}

// Started with every standard descriptor closed, the board still serves and stops cleanly:
// neither its socket nor its own pipes take the numbers its console and messages use.
TEST_F(SimProgram, ServesWithItsStandardDescriptorsClosed) {
    SimProcess sim(m_devices, {"--no-console", "--no-eeprom-file", "--trace"}, Streams::AllClosed);
    // With its output closed there is no banner to read, so the socket file is polled for up to
    // about five seconds.
    for (int i = 0; i < 500 && !exists(m_socket); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(exists(m_socket));
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        const fs::path standard =
            "/proc/" + std::to_string(sim.pid()) + "/fd/" + std::to_string(fd);
        std::error_code error;
        // Descriptors 0 to 2 must be occupied by /dev/null, otherwise the next files or sockets
        // opened would get those numbers. The error_code form makes a missing entry an ordinary
        // mismatch instead of an exception.
        EXPECT_EQ(fs::read_symlink(standard, error), "/dev/null") << standard;
    }
    {
        RawClient c(m_socket);
        EXPECT_EQ(ping(c), (Bytes{0x00, 0x60}));
    }
    // Without its banner to wait for: the socket serves a moment before the program counts
    // as serving (a SIGTERM before that ends it at once, by design).
    std::this_thread::sleep_for(200ms);
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait(), 0);
    EXPECT_FALSE(exists(m_socket));
}

TEST_F(SimProgram, RefusesBadOptionsAndASecondBoardOnTheSameSocket) {
    // The first entry spells out its type so that the list's element type can be deduced; the
    // others then convert from plain braces.
    for (std::vector<std::string> args : {std::vector<std::string>{"--revision", "8"},
                                          {"--part", "4403"},
                                          {"--straps", "4"},
                                          {"--name", "a/b"},
                                          {"--frequency", "1"},
                                          {"--timing", "usb-ls"},
                                          {"--timing"},
                                          {"--eeprom"},
                                          {"--fin", "-1"},
                                          {"--fin", "1e2"},
                                          {"--lock-time", "2.5"}}) {
        SimProcess bad(m_devices, args);
        // Exit code 2 means the options were refused. A board that cannot take its socket exits
        // with 1, as the second one below does.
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

// What its messages quote from outside (an option, the device folder, a console line) shows its
// control characters escaped, so nothing reaches the terminal raw.
TEST_F(SimProgram, ControlCharactersInItsMessagesAreEscaped) {
    const std::string raw = "\x1b]0;owned\x07";
    // The same text with the escape and bell bytes each spelled as four printable characters.
    const std::string shown = "\\x1b]0;owned\\x07";
    {
        SimProcess bad(m_devices, {"--bogus" + raw}, Streams::ErrorsWithOutput);
        EXPECT_EQ(bad.wait(), 2);
        // Reading after the exit works because the pipe keeps what was written until it is read.
        EXPECT_TRUE(bad.waitForOutput("unknown option --bogus" + shown + "\n")) << bad.output();
        EXPECT_EQ(bad.output().find('\x1b'), std::string::npos);
    }
    const std::string devices = m_root + "/dev" + raw + "\\";
    SimProcess sim(devices, {"--no-eeprom-file"}, Streams::ErrorsWithOutput);
    // The folder's name ends in one backslash, which is shown as two, so a real backslash cannot
    // be taken for the start of an escape.
    EXPECT_TRUE(sim.waitForOutput("board on " + m_root + "/dev" + shown + "\\\\/board.sock\n"))
        << sim.output();
    sim.say("frob" + raw);
    EXPECT_TRUE(sim.waitForOutput("cannot do \"frob" + shown + "\"")) << sim.output();
    sim.say("quit");
    EXPECT_EQ(sim.wait(), 0);
    EXPECT_EQ(sim.output().find('\x1b'), std::string::npos) << sim.output();
    EXPECT_EQ(sim.output().find('\x07'), std::string::npos) << sim.output();
}

// A name that makes the socket's path longer than a socket address holds is named as the fault.
TEST_F(SimProgram, ANameTooLongForASocketSaysSo) {
    // 200 characters are more than the path field of a Unix socket address holds, whatever the
    // temporary directory is called.
    SimProcess sim(m_devices, {"--no-eeprom-file", "--no-console", "--name", std::string(200, 'n')},
                   Streams::ErrorsWithOutput);
    EXPECT_TRUE(sim.waitForOutput("clockbench-sim: the name is too long: ")) << sim.output();
    EXPECT_EQ(sim.wait(), 1);
    EXPECT_EQ(sim.output().find("another board there"), std::string::npos) << sim.output();
}

// Opening a FIFO normally blocks until the other end is opened, and nobody does that here. The
// board must serve without an EEPROM file and leave the FIFO in place.
TEST_F(SimProgram, AFifoAsEepromFileIsRefusedWithoutBlocking) {
    const std::string fifo = m_root + "/eeprom.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    SimProcess sim(m_devices, {"--no-console", "--eeprom", fifo});
    ASSERT_TRUE(sim.waitForOutput(m_socket)) << "still opening the FIFO: " << sim.output();
    RawClient c(m_socket);
    EXPECT_EQ(ping(c), (Bytes{0x00, 0x60}));
    EXPECT_EQ(sim.output().find("EEPROM kept in"), std::string::npos) << sim.output();
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait(), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A board whose process is stopped keeps its socket listening with nobody accepting: once its
// backlog is full, a connect to it waits for ever unless it is told not to.
TEST_F(SimProgram, StartNeverWaitsOnAStoppedBoardsFullSocket) {
    // The stuck socket is bound before any simulator runs, so the test has to make the directory
    // itself.
    ASSERT_EQ(::mkdir(m_devices.c_str(), 0700), 0);
    // Declared before the process, so it is destroyed after it and occupies the path for the whole
    // run.
    const testsupport::StuckSocket stopped(m_socket);
    SimProcess sim(m_devices, {"--no-eeprom-file", "--no-console"});
    // A start that blocked on the connect would show up here as -1 after about five seconds.
    EXPECT_EQ(sim.wait(), 1) << "a live board's socket is neither waited on nor taken";
    struct stat st {};
    EXPECT_EQ(::lstat(m_socket.c_str(), &st), 0);
}

TEST_F(SimProgram, SigtermEndsItAtEveryMomentOfItsStart) {
    // The steps grow so that a few runs cover both the first milliseconds and the later start. All
    // runs share one socket path and one EEPROM file, so each start meets whatever the one before
    // left behind.
    for (int delayMs : {0, 1, 2, 3, 5, 8, 13, 21, 34, 55}) {
        SimProcess sim(m_devices, {"--no-console", "--eeprom", m_root + "/eeprom.bin"});
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        sim.signal(SIGTERM);
        int rc = sim.wait();
        // 0 is an orderly stop and 143 is the signal's default action. The -1 of a process that
        // hangs fails the check.
        EXPECT_TRUE(rc == 0 || rc == 128 + SIGTERM) << "after " << delayMs << " ms: " << rc;
    }
    // Whatever moment it ended at, the next board starts and serves.
    SimProcess sim(m_devices, {"--no-console", "--eeprom", m_root + "/eeprom.bin"});
    ASSERT_TRUE(sim.waitForOutput(m_socket)) << sim.output();
    RawClient c(m_socket);
    EXPECT_EQ(ping(c), (Bytes{0x00, 0x60}));
}

// A real EEPROM keeps every byte it acknowledged. A steady trickle of writes (one every 100 ms,
// never idle for long) must reach the file all the same, and the file is never torn: after a
// kill -9 it holds exactly the writes up to some point, and at least all but the last second's.
TEST_F(SimProgram, AcknowledgedEepromWritesSurviveKillNine) {
    const std::string file = m_root + "/eeprom.bin";
    SimProcess sim(m_devices, {"--no-console", "--eeprom", file});
    ASSERT_TRUE(sim.waitForOutput(m_socket)) << sim.output();
    RawClient c(m_socket);
    ASSERT_EQ(c.request(0x92, 0xA003, 0, 1), (Bytes{0x00, 0xFF}));
    std::vector<std::chrono::steady_clock::time_point> acknowledged;
    for (int i = 0; i < 30; ++i) {
        // Write i stores i + 1 at address i, so the first sends A001 and puts 01 at address 0. The
        // values stop at 30, so none can be mistaken for the FF of an unwritten byte.
        auto value = static_cast<std::uint16_t>(0xA000 | (i + 1));
        ASSERT_EQ(c.request(0x93, value, static_cast<std::uint16_t>(i), 1), (Bytes{0x00, 0x00}));
        // Taken after the answer has arrived, so the board had acknowledged the write by this time
        // at the latest.
        acknowledged.push_back(std::chrono::steady_clock::now());
        std::this_thread::sleep_for(100ms);
    }
    const auto killed = std::chrono::steady_clock::now();
    sim.signal(SIGKILL);
    EXPECT_EQ(sim.wait(), 128 + SIGKILL);

    std::ifstream in(file, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(bytes.size(), 65536u) << "nothing of the trickle was saved";
    std::size_t saved = 0;
    // Counts the unbroken run of writes from address 0. If the bytes are 01 02 03 FF, saved is 3.
    while (saved < acknowledged.size() && bytes[saved] == saved + 1) {
        ++saved;
    }
    for (std::size_t i = saved; i < bytes.size(); ++i) {
        ASSERT_EQ(bytes[i], 0xFF) << "write " << i << " saved without the ones before it";
    }
    // The save is at most a second behind; one more second allows for a slow disk.
    std::size_t old = 0;
    // The times ascend, so counting can stop at the first recent one. Thirty writes at 100 ms take
    // about three seconds, which leaves roughly ten that are more than two seconds old.
    while (old < acknowledged.size() && acknowledged[old] < killed - 2s) {
        ++old;
    }
    EXPECT_GE(saved, old);
    // Without an old write the comparison above would hold for an empty save too.
    EXPECT_GT(old, 0u);
    // A temporary file a save was writing may be left; the next start removes it.
    SimProcess next(m_devices, {"--no-console", "--eeprom", file});
    ASSERT_TRUE(next.waitForOutput(m_socket)) << next.output();
    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(m_root)) {
        after.push_back(e.path().filename().string());
    }
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, (std::vector<std::string>{"devices", "eeprom.bin"}));
}

TEST_F(SimProgram, VersionAndHelpAnswerAndTheManPageDocumentsEveryOption) {
    SimProcess version(m_devices, {"--version"});
    EXPECT_TRUE(version.waitForOutput("clockbench-sim " CLOCKBENCH_VERSION "\n"))
        << version.output();
    EXPECT_EQ(version.wait(), 0);

    SimProcess help(m_devices, {"--help"});
    ASSERT_TRUE(help.waitForOutput("--help"));
    EXPECT_EQ(help.wait(), 0);
    std::ifstream manFile(CLOCKBENCH_SOURCE_DIR "/packaging/man/clockbench-sim.1");
    ASSERT_TRUE(manFile) << "no man page";
    std::string man{std::istreambuf_iterator<char>(manFile), {}};
    std::vector<std::string> options;
    std::istringstream words(help.output());
    for (std::string w; words >> w;) {
        // The letter test skips a bare "--" and rows of dashes, which are not options.
        if (w.rfind("--", 0) == 0 && w.size() > 2 &&
            std::isalpha(static_cast<unsigned char>(w[2]))) {
            options.push_back(w);
        }
    }
    EXPECT_GE(options.size(), 11u) << help.output();
    for (const std::string& option : options) {
        std::string roff; // as roff spells it, every '-' escaped
        for (char ch : option) {
            // For example, "--fin" is looked up as "\-\-fin".
            roff += ch == '-' ? std::string("\\-") : std::string(1, ch);
        }
        EXPECT_NE(man.find(roff), std::string::npos) << option << " is not in the man page";
    }
    for (std::string command : {"help", "plug", "unplug", "nack", "fail", "regs", "ports", "eeprom",
                                "fin", "unlock", "outputs", "quit"}) {
        // The name must follow the macro at the start of a line and end at a newline or a space,
        // so the entry for "unplug" cannot stand in for a missing "plug".
        EXPECT_TRUE(man.find("\n.B " + command + "\n") != std::string::npos ||
                    man.find("\n.BI " + command + " ") != std::string::npos ||
                    man.find("\n.BR " + command + " ") != std::string::npos)
            << "console command " << command << " is not in the man page";
    }
}

TEST_F(SimProgram, TimingOptionReachesTheBoardAndItsTrace) {
    SimProcess sim(m_devices,
                   {"--no-eeprom-file", "--no-console", "--trace", "--timing", "usb-hs"});
    ASSERT_TRUE(sim.waitForOutput(m_socket));
    RawClient c(m_socket);
    EXPECT_EQ(ping(c), (Bytes{0x00, 0x60}));
    EXPECT_EQ(c.request(0x92, 0xD082, 0x87, 1), (Bytes{0x00, 0x85}));
    // The trace adds each answer's computed delay in brackets. The chip read below takes 0.0975 ms
    // longer than this port read, so both figures show that the option reached the board.
    EXPECT_TRUE(sim.waitForOutput("96 value=0000 index=0000 length=1 -> Ok 60 (0.1250 ms)\n"))
        << sim.output();
    EXPECT_TRUE(sim.waitForOutput("92 value=D082 index=0087 length=1 -> Ok 85 (0.2225 ms)\n"))
        << sim.output();
    sim.signal(SIGINT);
    EXPECT_EQ(sim.wait(), 0);
}
