// SPDX-License-Identifier: MIT
// Runs the real clockbench-cli as a user's shell would, with the test's environment (so it finds
// the test's simulated board), and collects what it printed.
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace clitest {

struct CliRun {
    int status = -1; // exit status; 128 + signal when a signal ended it
    std::string out;
    std::string err;
};

struct CliInput {
    std::string stdinText;        // written to its standard input, which is then closed
    std::vector<std::string> env; // NAME=VALUE added to the environment
};

// stdout and stderr are pipes: no terminal.
CliRun RunCli(const std::vector<std::string>& args, const CliInput& input = {});

// stdin, stdout and stderr on one pseudo-terminal; `answer` is typed once the program prints
// "[y/N]". Everything the terminal showed comes back in `out`.
CliRun RunCliOnTerminal(const std::vector<std::string>& args, const std::string& answer = {});

// A program started in the background that holds the board until Stop().
class BackgroundCli {
public:
    explicit BackgroundCli(const std::vector<std::string>& args);
    ~BackgroundCli();
    // Waits until its stdout holds `text` (true) or the timeout passed.
    bool WaitForOutput(const std::string& text, int timeoutMs = 10000);
    CliRun Stop(int signal = SIGINT); // the signal (0: none, just wait), then its result
    int pid() const { return m_pid; }
    BackgroundCli(const BackgroundCli&) = delete;
    BackgroundCli& operator=(const BackgroundCli&) = delete;

private:
    int m_pid = -1;
    int m_out = -1;
    std::string m_text;
};

std::string CliPath();

// Lines of a text, without their ends.
std::vector<std::string> Lines(const std::string& text);

} // namespace clitest
