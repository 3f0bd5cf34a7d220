// SPDX-License-Identifier: MIT
#include "tests/cli/cli_runner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts the program at CliPath() with pipes, on a pseudo-terminal or in the background, and turns
// its output and wait status into a CliRun. Each way builds the argument strings first, then the
// pointer array over them, starts the child, gathers its output through ReadSome, and reaps it
// before Status converts the result. RunCli and RunCliOnTerminal do all this in one call under
// kTimeout. BackgroundCli keeps the process id, the pipe and the text read so far between calls,
// so WaitForOutput and Stop add to one buffer.
extern char** environ;

namespace clitest {

namespace {

// The pointers borrow the strings' own storage, so `args` must stay alive and unchanged until the
// child has started. The closing null is how exec finds the end of the list.
std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    return argv;
}

std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so an added "A=2" replaces an inherited "A=1" but leaves "AB=1"
        // alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& x : extra) {
            replaced = replaced || x.compare(0, name.size(), name) == 0;
        }
        if (!replaced) {
            env.push_back(entry);
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

int Status(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    // As a shell reports it: SIGKILL, signal 9, gives 137.
    return 128 + WTERMSIG(waitStatus);
}

// True means "call again": bytes were appended, or a signal interrupted the read. False means end
// of file or a real error, which ends the callers' loops.
bool ReadSome(int fd, std::string& into) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    return n < 0 && errno == EINTR;
}

constexpr auto kTimeout = std::chrono::seconds(90);

} // namespace

std::string CliPath() {
    return CLOCKBENCH_CLI_PATH;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Without a further newline `end` is npos, the count becomes huge and substr stops at the
        // end of the text. "a\nb" and "a\nb\n" both give two lines; an empty text gives none.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

CliRun RunCli(const std::vector<std::string>& args, const CliInput& input) {
    std::vector<std::string> argvText = {CliPath()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<std::string> envText = Environment(input.env);
    std::vector<char*> argv = Argv(argvText);
    std::vector<char*> envp = Argv(envText);

    int in[2], out[2], err[2];
    // Close-on-exec leaves the child only the copies made by dup2, which do not carry the flag.
    // Otherwise it would inherit the write end of its own stdin and never see it end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends: an open write end here would keep out[0] and err[0]
    // from ever reaching end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    CliRun run;
    // posix_spawn returns the error number itself. The status stays -1, which no finished program
    // gives.
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        run.err = std::strerror(spawned);
        return run;
    }
    // Small inputs only: a confirmation's answer fits the pipe.
    if (!input.stdinText.empty()) {
        (void)!write(in[1], input.stdinText.data(), input.stdinText.size());
    }
    close(in[1]);

    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    // Both streams are polled together, so a child that fills one pipe is not left blocked while
    // the other is awaited.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds, 2, 1000) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive with bytes still in the pipe, so the stream is closed only when
            // ReadSome finds nothing more.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                if (!ReadSome(fds[i].fd, i == 0 ? run.out : run.err)) {
                    close(fds[i].fd);
                    // poll skips negative descriptors, and so does the closing loop below.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
    // A stream still open here means the deadline passed; without the kill, waitpid could block
    // for good.
    if (open > 0) {
        kill(pid, SIGKILL);
    }
    for (const pollfd& f : fds) {
        if (f.fd >= 0) {
            close(f.fd);
        }
    }
    int waitStatus = 0;
    waitpid(pid, &waitStatus, 0);
    run.status = Status(waitStatus);
    return run;
}

CliRun RunCliOnTerminal(const std::vector<std::string>& args, const std::string& answer) {
    std::vector<std::string> argvText = {CliPath()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv = Argv(argvText);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    CliRun run;
    if (pid < 0) {
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    bool answered = answer.empty();
    pollfd fd = {master, POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll(&fd, 1, 1000) <= 0) {
            continue;
        }
        // A closed terminal reads as EIO once the program has ended.
        if (!ReadSome(master, run.out)) {
            break;
        }
        // The whole output is searched, since the prompt may arrive split over two reads.
        if (!answered && run.out.find("[y/N]") != std::string::npos) {
            (void)!write(master, answer.data(), answer.size());
            answered = true;
        }
    }
    close(master);
    int waitStatus = 0;
    if (waitpid(pid, &waitStatus, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &waitStatus, 0);
    }
    run.status = Status(waitStatus);
    return run;
}

BackgroundCli::BackgroundCli(const std::vector<std::string>& args) {
    std::vector<std::string> argvText = {CliPath()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv = Argv(argvText);
    std::vector<std::string> envText = Environment({});
    std::vector<char*> envp = Argv(envText);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stdout is captured; stdin and stderr stay the test's own.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        m_pid = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    m_out = out[0];
}

bool BackgroundCli::WaitForOutput(const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fd = {m_out, POLLIN, 0};
    // Text from earlier waits stays in m_text, so something already printed matches at once.
    while (m_text.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (poll(&fd, 1, 100) > 0 && !ReadSome(m_out, m_text)) {
            return m_text.find(text) != std::string::npos;
        }
    }
    return true;
}

CliRun BackgroundCli::Stop(int signal) {
    CliRun run;
    if (m_pid < 0) {
        return run;
    }
    kill(m_pid, signal);
    int waitStatus = 0;
    waitpid(m_pid, &waitStatus, 0);
    m_pid = -1;
    // The pipe outlives the child, so output not yet read is still collected after the wait.
    while (ReadSome(m_out, m_text)) {
    }
    run.status = Status(waitStatus);
    run.out = m_text;
    return run;
}

BackgroundCli::~BackgroundCli() {
    // Stop() resets m_pid to -1, so a child already reaped is not signalled again.
    if (m_pid >= 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) {
        close(m_out);
    }
}

} // namespace clitest
