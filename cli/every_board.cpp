// SPDX-License-Identifier: MIT
#include "cli/every_board.h"

#include "cli/interrupt.h"
#include "cli/json.h"
#include "cli/session.h"
#include "model/printable_text.h"

#include <algorithm>
#include <cstdio>

// Repeats one prepared command over a list of boards and builds the single question asked
// beforehand, such as "On each of 2 boards (a, b): ...". The loop gives a board its own Session,
// which is opened, run and destroyed before the next path is tried. A failed open or run does not
// end the loop; its status only feeds a running maximum. With --json the session collects
// documents and messages, and the loop turns them into one line.
std::string EveryBoardQuestion(const std::vector<std::string>& boards,
                               const std::string& question) {
    std::string named;
    for (const std::string& board : boards) {
        named += (named.empty() ? "" : ", ") + board;
    }
    return "On each of " + std::to_string(boards.size()) +
           (boards.size() == 1 ? " board (" : " boards (") + named + "): " + question;
}

int RunOnEachBoard(const std::vector<std::string>& boards, const Prepared& prepared,
                   const GlobalOptions& options) {
    int worst = kExitDone;
    for (std::size_t i = 0; i < boards.size(); ++i) {
        // Only the device changes in the copy; `all` stays as passed in, and Session relies on it
        // to collect JSON documents instead of printing them.
        GlobalOptions one = options;
        one.device = boards[i];
        int status = kExitDone;
        Json result;
        {
            Session session(one);
            if (!options.json) {
                // Blocks as head(1) heads the files it shows; a path's control characters shown.
                session.Print((i == 0 ? "==> " : "\n==> ") + PrintableText(boards[i]) + " <==");
                // Open can wait for a busy board, so the heading is pushed out first.
                std::fflush(stdout);
            }
            status = session.Open();
            // A signal during the open (a --wait) ends the run before the command starts.
            if (status == kExitDone && !Interrupted()) {
                status = prepared.run(session);
            }
            if (options.json) {
                const std::vector<Json>& documents = session.documents();
                // A stream command yields an array, empty if nothing was printed; others yield
                // their last document, or null if there was none.
                Json printed = nullptr;
                if (prepared.jsonStream) {
                    printed = Json(documents);
                } else if (!documents.empty()) {
                    printed = documents.back();
                }
                // Filled inside the scope because the documents and messages die with the session.
                result = {{"device", boards[i]},
                          {"exit_status", status},
                          {"result", std::move(printed)},
                          {"messages", session.messages()}};
            }
        } // the board is closed before the next is opened
        if (options.json) {
            const std::string line = JsonText(result);
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
        // Tested after the output, so the interrupted board still gets its line.
        if (Interrupted()) {
            return InterruptedExitStatus();
        }
        // Statuses 1, 3, 0 give 3.
        worst = std::max(worst, status);
    }
    return worst;
}
