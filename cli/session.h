// SPDX-License-Identifier: MIT
// One run of a command against the board: the global options, the open board, and the one place
// that turns a result into output, a message and an exit status.
#pragma once

#include "cli/command.h"
#include "cli/json.h"
#include "ops/library_output.h"

#include <string>
#include <string_view>
#include <vector>

// Exit statuses scripts rely on.
enum ExitStatus : int {
    kExitDone = 0,
    kExitBoardFailed = 1,
    kExitUsage = 2,
    kExitNoBoard = 3,
};

class Session {
public:
    explicit Session(const GlobalOptions& options) : m_options(options) {}
    ~Session(); // closes the board if it was opened
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const GlobalOptions& options() const { return m_options; }
    bool json() const { return m_options.json; }

    // Opens the board (-d or the first that opens) and addresses the chip as the program's start-up
    // does. kExitDone, or kExitNoBoard / kExitBoardFailed after saying why on stderr.
    int Open();

    // A line of results on stdout.
    void Print(std::string_view line);
    // The --json document (or one line of a stream of them) on stdout.
    void PrintJson(const Json& document);

    // "clockbench-cli: OPERATION: WHAT" on stderr; returns kExitBoardFailed.
    int Fail(std::string_view operation, std::string_view what);
    // A message on stderr that is not a failure.
    void Note(std::string_view text);

    // Under --all the session is one board's: its messages name the board, and its JSON
    // documents and messages are kept for that board's one object instead of printed.
    const std::vector<Json>& documents() const { return m_documents; }
    const std::vector<std::string>& messages() const { return m_messages; }

private:
    GlobalOptions m_options;
    bool m_open = false;
    std::vector<Json> m_documents;
    std::vector<std::string> m_messages;
};

inline constexpr std::string_view kProgramName = "clockbench-cli";
