// SPDX-License-Identifier: MIT
// The block-diagram page in a real sheet against a simulated board, with helpers to open one of
// its dialogs from the page button and drive it as a user would.
#pragma once

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/afx.h"
#include "pages/diagram/orvane_page.h"
#include "tests/support/sim/sim_board.h"
#include "tests/support/ui/seam_recorder.h"

namespace dialogtest {

using Image = std::array<std::uint8_t, 8>;

class DialogTest : public ::testing::Test {
protected:
    // Program-wide state as at program start, also when several tests share one process.
    DialogTest();
    // Starts the board and makes the library ready the way program start-up does.
    void StartBoard(boardsim::BoardOptions options = {});
    void TearDown() override;

    // Body runs with the page shown in its sheet.
    void OnPage(const std::function<void()>& body);
    // Clicks the page button; inDialog runs inside the dialog's modal loop and closes it.
    void OpenFromButton(int buttonId, const std::function<void(CDialog&)>& inDialog);

    // The chip's registers, and the image as the page's last refresh would have left it.
    void SetChip(const Image& registers);
    // Every whole-image write the chip received since the log was last cleared.
    std::vector<Image> ImageWrites();
    // Requests of any kind since the log was last cleared.
    std::size_t RequestCount() const;

    QString Caption(int buttonId) const;

    boardsim::Board& board() const { return m_sim->board(); }

    std::unique_ptr<testsupport::SimBoard> m_sim;
    uitest::SeamRecorder seams;
    COrvane page;
};

// What a combo box offers and shows.
QStringList Entries(const CDialog& dialog, int id);
int Selection(const CDialog& dialog, int id);
// The picture a static control shows.
QString Picture(CDialog& dialog, int id);

} // namespace dialogtest
