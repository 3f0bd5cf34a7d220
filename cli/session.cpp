// SPDX-License-Identifier: MIT
#include "cli/session.h"

#include "model/printable_text.h"
#include "ops/board_link.h"
#include "ops/chip_transfers.h"

#include <pyxalink/pyxalink.h>

#include <cstdio>

Session::~Session() {
    if (m_open) {
        BoardClose(ProgramBoard());
    }
}

int Session::Open() {
    const std::string& device = m_options.device;
    // The open's lines stay off the results on standard output, this open's and every reconnect's.
    QuietLibraryOpens(m_options.trace);
    std::string holder;
    BoardState& board = ProgramBoard();
    // Waiting needs a connection of the board's own (a handle of the library); the requests and
    // the lines of the open are the same.
    board.ownConnection = m_options.waitMs > 0;
    const ConnectResult connected = ConnectNamingHolder(device, holder, board, m_options.waitMs);
    const std::string which = device.empty() ? "the board" : "'" + device + "'";
    switch (connected) {
    case ConnectResult::Addressed:
        break;
    case ConnectResult::InUse:
        // Only what is known of the holder: a lock's holder in another namespace, a board
        // exported over USB/IP or a board that answered "in use" names none.
        Note(which + " is in use by another program" +
             (holder.empty() ? std::string() : " (" + holder + ")") + "; close it and try again");
        return kExitNoBoard;
    case ConnectResult::NoBridge:
        Note(NoBoardText(device, BoardLastError(board)));
        return kExitNoBoard;
    case ConnectResult::NoAddressPins:
        return Fail("connect", "the board did not answer the read of its address pins (port 3)");
    }
    m_open = true;
    // The program starts at 400 kHz; 100 kHz is the I2C page's clock choice made at once.
    if (!m_options.fastClock && !ChooseBusClock(false)) {
        return Fail("--clock 100",
                    "the board did not answer the read of its address pins (port 3)");
    }
    return kExitDone;
}

void Session::Print(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

void Session::PrintJson(const Json& document) {
    if (m_options.all) {
        m_documents.push_back(document);
        return;
    }
    Print(JsonText(document));
    std::fflush(stdout);
}

int Session::Fail(std::string_view operation, std::string_view what) {
    Note(std::string(operation) + ": " + std::string(what));
    return kExitBoardFailed;
}

void Session::Note(std::string_view text) {
    std::fflush(stdout);
    if (m_options.all) {
        m_messages.emplace_back(text);
    }
    // Messages quote paths, arguments and file contents: their control characters are shown.
    const std::string shown = PrintableText(
        m_options.all ? m_options.device + ": " + std::string(text) : std::string(text));
    std::fprintf(stderr, "%s: %s\n", kProgramName.data(), shown.c_str());
}
