// SPDX-License-Identifier: MIT
// The block-diagram page in a real property sheet against a simulated board, with the tick
// driven by hand so that every request it makes can be compared with the board's log.
#pragma once

#include <QString>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/afx.h"
#include "pages/diagram/led.h"
#include "pages/diagram/orvane_page.h"
#include "tests/support/sim/sim_board.h"
#include "tests/support/ui/seam_recorder.h"

namespace diagramtest {

// The page with its timer handler reachable, so a test decides when a tick happens.
class TickablePage : public COrvane {
public:
    void Tick() { OnTimer(1); }
};

// One request as the board saw it, without its reply.
struct Req {
    int code;
    int value;
    int index;
    bool operator==(const Req&) const = default;
};
void PrintTo(const Req& r, std::ostream* os);

std::vector<Req> Requests(const std::vector<boardsim::LogEntry>& log);

// The eight whole-image reads with the chip address and mode.
std::vector<Req> ImageRead(int address, int mode);

class DiagramTest : public ::testing::Test {
protected:
    // Starts the board and makes the library ready the way program start-up does.
    void StartBoard(boardsim::BoardOptions options = {});
    // The page in a sheet; body runs with the page shown and initialised.
    void InSheet(const std::function<void()>& body);

    CLed& Led(int id);
    QString Text(int id) const;
    bool Shown(int id) const;

    boardsim::Board& board() { return m_sim->board(); }

    std::unique_ptr<testsupport::SimBoard> m_sim;
    uitest::SeamRecorder seams;
    TickablePage page;

    void TearDown() override;
};

} // namespace diagramtest
