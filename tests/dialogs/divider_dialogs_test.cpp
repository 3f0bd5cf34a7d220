// SPDX-License-Identifier: MIT
// The four divider dialogs, opened from their page buttons and driven as a user would, checked
// by what the chip receives and what the page button shows afterwards.
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dialogs/divider_dialogs.h"
#include "model/register_image.h"
#include "resources/dialogs_ids.h"
#include "resources/orvane_ids.h"
#include "tests/dialogs/dialog_fixture.h"
#include "tests/support/ui/ui.h"

namespace dialogtest {
namespace {

// Each test starts a simulated board, loads its registers, opens a dialog from its button on one
// page, acts inside the callback, and then compares the write log, the button caption and the
// in-memory register image. The page stays open across a test's cases, so each case reloads the
// registers and clears the log before the dialog opens. Expected images start from what the board
// reads back, so a dialog that disturbs a neighbouring bit fails. This baseline has both phase
// fields (low five bits of R3 and R1) fully set, which makes their clearing visible.
constexpr Image kChip = {0x00, 0x3F, 0xC7, 0xFF, 0xF3, 0x7F, 0x0F, 0xD5};

class DividerDialogTest : public DialogTest {
protected:
    void SetUp() override { StartBoard(); }

    // The chip with these bytes changed from kChip, as the board holds it (R0's status bits are
    // the chip's own).
    Image Chip(std::initializer_list<std::pair<int, std::uint8_t>> changes) {
        // Starting from a fresh copy keeps changes from an earlier call from piling up. Chip({})
        // therefore restores the plain baseline.
        Image r = kChip;
        for (auto [reg, value] : changes) {
            r[reg] = value;
        }
        board().setRegisters(r);
        // Read back rather than returning r, so that callers build their expected images on the
        // bytes the board really holds.
        return board().registers();
    }
};

// One dialog with its whole list. The test walks entries and uses the same position to look up the
// code, so both lists must have the same length.
struct ListCase {
    const char* name;
    int button;
    Field divider;
    QStringList entries;
    // Indexed by list position, not by divisor. For N, position 4 is "10" and its code is 5,
    // because code 2 has no entry.
    std::vector<unsigned> codeAtPosition;
    const Field* phase; // cleared on every OK of the post-divider dialogs
};

TEST_F(DividerDialogTest, EachListPositionWritesItsCode) {
    const ListCase cases[] = {
        {"M", IDC_DIVIDER_M, fields::DividerM, {"1", "2", "4", "8"}, {0, 1, 2, 3}, nullptr},
        // No entry for code 2 (divisor 3): the positions after it stand one code higher.
        {"N",
         IDC_DIVIDER_N,
         fields::DividerN,
         {"1", "2", "4", "8", "10", "16", "20", "32", "40"},
         {0, 1, 3, 4, 5, 6, 7, 8, 9},
         nullptr},
        {"P0",
         IDC_DIVIDER_P0,
         fields::DividerP0,
         {"1", "2", "4", "5", "8", "10", "16", "20", "32", "40", "80"},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         &fields::PhaseSelectP0},
        {"P1",
         IDC_DIVIDER_P1,
         fields::DividerP1,
         {"1", "2", "4", "5", "8", "10", "16", "20", "32", "40", "80"},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         &fields::PhaseSelectP1},
    };
    OnPage([&] {
        for (const ListCase& c : cases) {
            for (int position = 0; position < c.entries.size(); ++position) {
                SCOPED_TRACE(testing::Message() << c.name << " position " << position);
                // Undoes the write of the previous position. Without it the expected image would
                // still carry the last code, and a dialog that wrote nothing new could pass.
                const Image before = Chip({});
                // Cleared after the registers are loaded and before the dialog opens, so the log
                // checked below belongs to this one run.
                board().clearLog();
                OpenFromButton(c.button, [&](CDialog& dialog) {
                    EXPECT_EQ(Entries(dialog, IDC_DIVIDER_LIST), c.entries);
                    uitest::PickEntry(dialog, IDC_DIVIDER_LIST, position);
                    uitest::Click(dialog, IDOK);
                });
                Image expected = before;
                // Only the divider's own bits may change. With R7 at 0xD5, N position 2 ("4", code
                // 3) gives 0xD3, and M position 3 ("8", code 3) gives 0xF5.
                Encode(c.divider, c.codeAtPosition[position], expected.data());
                if (c.phase != nullptr) {
                    // The post-divider dialogs also zero the phase select: from the baseline, P0
                    // turns R3 from 0xFF to 0xE0 and P1 turns R1 from 0x3F to 0x20.
                    Encode(*c.phase, 0, expected.data());
                }
                // Comparing with a one-element vector checks the count as well as the bytes: a
                // second write, or none, fails.
                EXPECT_EQ(ImageWrites(), std::vector<Image>{expected});
                EXPECT_EQ(Caption(c.button),
                          QString("Divider\n%1=%2").arg(c.name, c.entries[position]));
            }
        }
    });
}

// One register byte and what the dialog must show for it. R7 holds M in bits 5-4 and N in bits
// 3-0, so 0x25 opens M on code 2 and N on code 5.
struct PreselectCase {
    const char* name;
    int button;
    int reg;
    std::uint8_t value;
    int selection; // -1: nothing selected
    const char* shown;
    // Zero means the dialog has no check boxes, and the test then skips both box checks. The
    // enable box is looked up only when this is set, so the two ids go together.
    int bypassId = 0; // post-dividers only
    bool bypass = false;
    int enableId = 0;
    bool enable = false;
};

TEST_F(DividerDialogTest, OpensOnTheChipsCurrentValue) {
    // In R4 and R2 the low four bits are the code, bit 4 is bypass and bit 5 is enable. 0x3B is
    // thus code 11 with both boxes checked. Code 11 is past the last entry (80, code 10), so
    // nothing is selected and the text is empty.
    const PreselectCase cases[] = {
        {"M code 2", IDC_DIVIDER_M, 7, 0x25, 2, "4"},
        {"M code 3", IDC_DIVIDER_M, 7, 0xFA, 3, "8"},
        {"N code 5", IDC_DIVIDER_N, 7, 0x25, 4, "10"},
        {"N code 2 shows the entry before the gap", IDC_DIVIDER_N, 7, 0x02, 1, "2"},
        {"N code 1", IDC_DIVIDER_N, 7, 0x01, 1, "2"},
        {"N code 9", IDC_DIVIDER_N, 7, 0x09, 8, "40"},
        {"N code 10 lies beyond the list", IDC_DIVIDER_N, 7, 0x0A, -1, ""},
        {"N code 12", IDC_DIVIDER_N, 7, 0x0C, -1, ""},
        {"P0 code 11, both boxes", IDC_DIVIDER_P0, 4, 0x3B, -1, "", IDC_P0_BYPASS_PLL, true,
         IDC_P0_POST_DIVIDER_ENABLE, true},
        {"P0 code 10, no box", IDC_DIVIDER_P0, 4, 0xCA, 10, "80", IDC_P0_BYPASS_PLL, false,
         IDC_P0_POST_DIVIDER_ENABLE, false},
        {"P1 code 3, enabled", IDC_DIVIDER_P1, 2, 0x23, 3, "5", IDC_P1_BYPASS_PLL, false,
         IDC_P1_POST_DIVIDER_ENABLE, true},
        {"P1 code 15, bypassed", IDC_DIVIDER_P1, 2, 0x1F, -1, "", IDC_P1_BYPASS_PLL, true,
         IDC_P1_POST_DIVIDER_ENABLE, false},
    };
    OnPage([&] {
        for (const PreselectCase& c : cases) {
            SCOPED_TRACE(c.name);
            // Must come before the button press, because the dialog takes its selection from the
            // chip read made on opening.
            Chip({{c.reg, c.value}});
            OpenFromButton(c.button, [&](CDialog& dialog) {
                EXPECT_EQ(Selection(dialog, IDC_DIVIDER_LIST), c.selection);
                EXPECT_EQ(uitest::Text(dialog, IDC_DIVIDER_LIST), c.shown);
                if (c.bypassId != 0) {
                    EXPECT_EQ(uitest::IsChecked(dialog, c.bypassId), c.bypass);
                    EXPECT_EQ(uitest::IsChecked(dialog, c.enableId), c.enable);
                }
                uitest::Click(dialog, IDCANCEL);
            });
        }
    });
}

// One run ended with OK. The steps are applied in a fixed order: pick, box clicks, typed text, OK.
struct OkCase {
    const char* name;
    int button;
    std::vector<std::pair<int, std::uint8_t>> chip;
    int pick; // -1: leave the list as it opened
    // Each click toggles a box from the state it opened in. From 0x3B, clicking both clears bits 4
    // and 5 and leaves 0x0B; from 0xC0, clicking both sets them.
    std::vector<int> clicks;
    // An empty list still expects one write, of the image exactly as it was read.
    std::vector<std::pair<int, std::uint8_t>> written; // bytes that differ from the chip's
    const char* caption;
    const char* typed = nullptr; // typed into the list's edit field after the pick
};

TEST_F(DividerDialogTest, OkEncodesTheChoiceAndWritesTheWholeImage) {
    // OK encodes the list's selection even when the user picked nothing. N opened on code 2 has
    // entry 1 selected, so 0x12 becomes 0x11. With no selection the code stays: 0x0C is written
    // back as 0x0C.
    const OkCase cases[] = {
        {"M picks 8", IDC_DIVIDER_M, {{7, 0x25}}, 3, {}, {{7, 0x35}}, "Divider\nM=8"},
        {"N picks 4", IDC_DIVIDER_N, {{7, 0xE9}}, 2, {}, {{7, 0xE3}}, "Divider\nN=4"},
        {"N on code 2 writes code 1 unchanged",
         IDC_DIVIDER_N,
         {{7, 0x12}},
         -1,
         {},
         {{7, 0x11}},
         "Divider\nN=2"},
        {"N on code 12 keeps it and hands back no text",
         IDC_DIVIDER_N,
         {{7, 0x0C}},
         -1,
         {},
         {},
         "Divider\nN="},
        {"P0 code 11 with both boxes cleared",
         IDC_DIVIDER_P0,
         {{4, 0x3B}, {3, 0xFF}},
         -1,
         {IDC_P0_BYPASS_PLL, IDC_P0_POST_DIVIDER_ENABLE},
         {{4, 0x0B}, {3, 0xE0}},
         "Divider\nP0="},
        {"P0 unchanged divider still clears the phase",
         IDC_DIVIDER_P0,
         {{4, 0x22}, {3, 0x3F}},
         -1,
         {},
         {{3, 0x20}},
         "Divider\nP0=4"},
        {"P1 picks 80 with both boxes checked",
         IDC_DIVIDER_P1,
         {{2, 0xC0}, {1, 0x3F}},
         10,
         {IDC_P1_BYPASS_PLL, IDC_P1_POST_DIVIDER_ENABLE},
         {{2, 0xFA}, {1, 0x20}},
         "Divider\nP1=80"},
        {"P1 leaves R3 and P0's bits alone",
         IDC_DIVIDER_P1,
         {{2, 0x00}, {1, 0x1F}, {3, 0x1F}},
         0,
         {IDC_P1_POST_DIVIDER_ENABLE},
         {{2, 0x20}, {1, 0x00}},
         "Divider\nP1=1"},
        // The button shows what the edit field holds; the code comes from the list alone.
        {"typed text goes on the button",
         IDC_DIVIDER_N,
         {{7, 0x0C}},
         -1,
         {},
         {},
         "Divider\nN=3",
         "3"},
        {"typed text over a pick",
         IDC_DIVIDER_M,
         {{7, 0x00}},
         2,
         {},
         {{7, 0x20}},
         "Divider\nM=16",
         "16"},
    };
    OnPage([&] {
        for (const OkCase& c : cases) {
            SCOPED_TRACE(c.name);
            // Built by hand because Chip() takes an initializer list, and the case holds its bytes
            // in a vector.
            Image chip = kChip;
            for (auto [reg, value] : c.chip) {
                chip[reg] = value;
            }
            board().setRegisters(chip);
            const Image before = board().registers();
            board().clearLog();
            OpenFromButton(c.button, [&](CDialog& dialog) {
                if (c.pick >= 0) {
                    uitest::PickEntry(dialog, IDC_DIVIDER_LIST, c.pick);
                }
                for (int id : c.clicks) {
                    uitest::Click(dialog, id);
                }
                // Typed after the pick, since picking an entry sets the text itself. M with pick 2
                // and "16" typed writes code 2 (0x20) while the button reads M=16.
                if (c.typed != nullptr) {
                    uitest::TypeText(dialog, IDC_DIVIDER_LIST, c.typed);
                }
                uitest::Click(dialog, IDOK);
            });
            Image expected = before;
            for (auto [reg, value] : c.written) {
                expected[reg] = value;
            }
            EXPECT_EQ(ImageWrites(), std::vector<Image>{expected});
            EXPECT_EQ(Caption(c.button), c.caption);
            EXPECT_TRUE(seams.messages.empty());
        }
    });
}

TEST_F(DividerDialogTest, CancelWritesNothingButKeepsWhatWasRead) {
    const int buttons[] = {IDC_DIVIDER_M, IDC_DIVIDER_N, IDC_DIVIDER_P0, IDC_DIVIDER_P1};
    OnPage([&] {
        for (int button : buttons) {
            SCOPED_TRACE(button);
            // No divider here is at code 0, so picking entry 0 below is a real change in each of
            // the four dialogs, and a write or a new caption on Cancel would show.
            const Image chip = Chip({{7, 0x25}, {4, 0x22}, {2, 0x23}});
            // Wiping the program's own image first means the final comparison can hold only if the
            // dialog's opening read filled it again.
            std::fill(std::begin(RegisterImage), std::end(RegisterImage), 0);
            const QString caption = Caption(button);
            board().clearLog();
            OpenFromButton(button, [&](CDialog& dialog) {
                uitest::PickEntry(dialog, IDC_DIVIDER_LIST, 0);
                uitest::Click(dialog, IDCANCEL);
            });
            // Only the opening read reached the board.
            EXPECT_EQ(RequestCount(), 8u);
            EXPECT_TRUE(ImageWrites().empty());
            EXPECT_EQ(Caption(button), caption);
            EXPECT_TRUE(std::equal(chip.begin(), chip.end(), RegisterImage));
        }
    });
}

TEST_F(DividerDialogTest, FailedWriteIsReportedAndStillEndsWithTheChoice) {
    OnPage([&] {
        Chip({{7, 0x05}});
        OpenFromButton(IDC_DIVIDER_M, [&](CDialog& dialog) {
            uitest::PickEntry(dialog, IDC_DIVIDER_LIST, 3);
            // Unplugged only once the dialog is open: the opening read needs the board, and just
            // the write on OK is meant to fail.
            board().unplug();
            uitest::Click(dialog, IDOK);
        });
        EXPECT_EQ(seams.messages,
                  std::vector<QString>{"Error writting settings to the Orvane IC!"});
        // The caption follows the choice, not the outcome of the write, so it changes although the
        // chip was not reached.
        EXPECT_EQ(Caption(IDC_DIVIDER_M), "Divider\nM=8");
        EXPECT_EQ(Decode(fields::DividerM), 3u) << "the image keeps the edited value";
        // N shares R7 with M, so this shows that the edit replaced only M's bits: 0x05 became 0x35
        // in memory.
        EXPECT_EQ(Decode(fields::DividerN), 5u);
    });
}

} // namespace
} // namespace dialogtest
