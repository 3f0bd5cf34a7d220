// SPDX-License-Identifier: MIT
// The register page's "Save to File..." and "Load from File..." through the real page, the real
// library and a simulated board.
#include "pages/registers/orvane_registers_page.h"
#include "tests/support/start_up.h"

#include "framework/constants.h"
#include "model/register_image.h"
#include "model/register_set_file.h"
#include "resources/orvane_registers_ids.h"
#include "tests/support/sim/request_log.h"
#include "tests/support/sim/sim_board.h"
#include "tests/support/ui/seam_recorder.h"
#include "tests/support/ui/ui.h"

#include <pyxalink/pyxalink.h>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using testsupport::AddRead;
using testsupport::AddWrite;
using testsupport::Requests;
using testsupport::Sent;
using Image = std::array<std::uint8_t, 8>;

// Drives the register page's file buttons and OfferFile against a simulated chip and compares the
// requests sent, the messages shown and the files left behind. The fixture connects as the program
// does at start-up and then empties the log. A test queues its answers to the file dialog or the
// question first, because the click or the offer uses them up while the sheet runs. Controls are
// read inside the sheet, before it closes.
constexpr int kChip = 0xD0;
constexpr int kChipFast = 0x82;
// Status bits R0 7:3 are the chip's own; everything else is written as the file says.
constexpr Image kTuned = {0x04, 0x21, 0x25, 0x00, 0x31, 0xff, 0xf7, 0x85};

class RegisterFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(testsupport::ConnectAsStartUp());
        // Connecting sends requests of its own; without this they would show up in the
        // comparisons.
        sim.board().clearLog();
    }
    void TearDown() override { Pyxa_CloseUsbDevice(); }

    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    void Write(const char* name, const std::string& text) const {
        // Binary mode keeps the line ends as given, and the temporary stream closes at the end of
        // the statement, so the file is complete before the page opens it.
        std::ofstream(Path(name).toStdString(), std::ios::binary) << text;
    }
    // Clicks the button in a running sheet; `shown` reads the page before the sheet closes.
    void Click(int id, const std::function<void()>& shown = {}) {
        uitest::RunInSheet({&page}, [&](CPropertySheet&) {
            uitest::Click(page, id);
            // Calling an empty std::function throws, and most clicks pass none.
            if (shown)
                shown();
        });
    }

    // Members are destroyed in reverse order: the page goes before the seams and the board it
    // uses, and the directory is removed last.
    QTemporaryDir dir;
    testsupport::SimBoard sim;
    uitest::SeamRecorder seams;
    COrvaneRegisters page;
};

TEST_F(RegisterFilesTest, SaveWritesWhatTheChipHoldsAfterReadingItAsReadDoes) {
    sim.board().setRegisters(kTuned);
    seams.AnswerNextOpenFile(Path("tuned.cbregs"));
    QString shownN;
    Click(IDC_SAVE_TO_FILE, [&] { shownN = uitest::Text(page, IDC_REG_DIVIDER_N); });

    std::vector<Sent> expected;
    // Saving reads all eight registers afresh from 0x80 and writes nothing to the chip.
    AddRead(expected, kChip, kChipFast, 0x80, 8);
    EXPECT_EQ(Requests(sim.board()), expected);
    EXPECT_TRUE(seams.messages.empty());
    ASSERT_EQ(seams.openFileRequests.size(), 1u);
    // The flag tells a save dialog from an open dialog, as both are answered through the same
    // seam.
    EXPECT_NE(seams.openFileRequests[0].flags & OFN_SAVE, 0u);

    // The file says where it came from.
    std::ifstream saved(Path("tuned.cbregs").toStdString());
    std::string line;
    std::getline(saved, line);
    // The second call replaces the format header with the comment line below it. What follows " at
    // " changes from run to run and is not compared.
    std::getline(saved, line);
    EXPECT_EQ(line.rfind("# Saved from QLK4402 revision 0 on " + sim.socketPath() + " at ", 0), 0u)
        << line;
    const auto parsed = ReadRegisterSetFile(Path("tuned.cbregs").toStdString());
    ASSERT_TRUE(parsed.registers) << parsed.error.Describe();
    // Compared with the board and not with kTuned, because the status bits of R0 belong to the
    // chip.
    EXPECT_EQ(*parsed.registers, sim.board().registers());
    // The page shows what was read, as after Read.
    EXPECT_EQ(shownN, "5");
}

TEST_F(RegisterFilesTest, SaveWithNoAnswerFromTheChipWritesNoFile) {
    // The chip stops answering, so the read fails before a file is created.
    sim.board().setChipNack(true);
    seams.AnswerNextOpenFile(Path("x.cbregs"));
    Click(IDC_SAVE_TO_FILE);
    ASSERT_EQ(seams.messages.size(), 1u);
    EXPECT_TRUE(seams.messages[0].startsWith("Unable to read the registers"));
    EXPECT_FALSE(std::filesystem::exists(Path("x.cbregs").toStdString()));
}

TEST_F(RegisterFilesTest, LoadWritesTheFileAsWriteDoesAndShowsIt) {
    Write("tuned.cbregs", FormatRegisterSet(kTuned, {}));
    seams.AnswerNextOpenFile(Path("tuned.cbregs"));
    QString shownN, shownPhase;
    Click(IDC_LOAD_FROM_FILE, [&] {
        shownN = uitest::Text(page, IDC_REG_DIVIDER_N);
        shownPhase = uitest::Text(page, IDC_REG_PHASE_SELECT_P1);
    });

    std::vector<Sent> expected;
    // The write is the only traffic, so the page shows the new values without reading the chip
    // back.
    AddWrite(expected, kChip, 0x80, kTuned);
    EXPECT_EQ(Requests(sim.board()), expected);
    EXPECT_TRUE(seams.messages.empty());
    const Image chip = sim.board().registers();
    for (int r = 1; r < 8; ++r)
        EXPECT_EQ(chip[r], kTuned[r]) << "R" << r;
    // Only bits 2:0 of R0 are taken from the file; for 0x04 that leaves 4 to compare.
    EXPECT_EQ(chip[0] & 0x07, kTuned[0] & 0x07);
    EXPECT_EQ(shownN, "5");
    EXPECT_EQ(shownPhase, "1");
}

TEST_F(RegisterFilesTest, ARefusedFileSaysWhyAndSendsNothing) {
    const std::string header = "clockbench-registers 1\n";
    const struct {
        const char* name;
        std::string text;
        const char* shown;
    } cases[] = {
        {"missing.cbregs", header + "R0 = 0\n", "R1 is missing"},
        {"range.cbregs", header + "R0 = 0x1ff\n", "line 2: R0 = 0x1ff is out of range"},
        {"version.cbregs", "clockbench-registers 9\n", "line 1: format version 9"},
        {"other.cbregs", "P0=1\n", "line 1: not a Clockbench register set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.name, c.text);
        seams.messages.clear();
        seams.AnswerNextOpenFile(Path(c.name));
        Click(IDC_LOAD_FROM_FILE);
        ASSERT_EQ(seams.messages.size(), 1u);
        EXPECT_TRUE(seams.messages[0].contains(QString::fromUtf8(c.shown)))
            << seams.messages[0].toStdString();
    }
    // This file is never written, so opening it fails. The messages are not cleared this time,
    // hence back().
    seams.AnswerNextOpenFile(Path("absent.cbregs"));
    Click(IDC_LOAD_FROM_FILE);
    EXPECT_TRUE(seams.messages.back().contains(QStringLiteral("cannot open")));
    // The log was last emptied in SetUp, so this covers the refused files and the absent one
    // together.
    EXPECT_TRUE(sim.board().log().empty());
}

TEST_F(RegisterFilesTest, CancelledDialogsDoNothing) {
    // One cancelled answer for each of the two clicks below.
    seams.AnswerNextOpenFile(std::nullopt);
    seams.AnswerNextOpenFile(std::nullopt);
    Click(IDC_SAVE_TO_FILE);
    Click(IDC_LOAD_FROM_FILE);
    EXPECT_TRUE(sim.board().log().empty());
    EXPECT_TRUE(seams.messages.empty());
}

TEST_F(RegisterFilesTest, AnOfferedFileIsWrittenOnlyWhenTheUserAgrees) {
    Write("tuned.cbregs", FormatRegisterSet(kTuned, {}));
    seams.AnswerNextQuestion(IDNO);
    uitest::RunInSheet({&page}, [&](CPropertySheet&) { page.OfferFile(Path("tuned.cbregs")); });
    // The question itself is recorded as a message, so one entry means that nothing else was
    // shown.
    ASSERT_EQ(seams.messages.size(), 1u);
    EXPECT_TRUE(seams.messages[0].startsWith("Load the register set"));
    EXPECT_TRUE(sim.board().log().empty());

    seams.AnswerNextQuestion(IDYES);
    uitest::RunInSheet({&page}, [&](CPropertySheet&) { page.OfferFile(Path("tuned.cbregs")); });
    std::vector<Sent> expected;
    AddWrite(expected, kChip, 0x80, kTuned);
    // The refused offer sent nothing, so the log holds just the write of the accepted one.
    EXPECT_EQ(Requests(sim.board()), expected);
}

} // namespace
