// SPDX-License-Identifier: MIT
// The PLL settings dialog opened from the page's "PLL Settings" button: the bandwidth lists and
// their DIP switch pictures, the choice kept between openings, the phase lists and their
// register steps, and what OK writes.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <gtest/gtest.h>

#include <vector>

#include "dialogs/pll_settings_dialog.h"
#include "model/bus_addressing.h"
#include "model/register_image.h"
#include "resources/dialogs_ids.h"
#include "resources/orvane_ids.h"
#include "tests/dialogs/dialog_fixture.h"
#include "tests/support/ui/image_checks.h"
#include "tests/support/ui/ui.h"

namespace dialogtest {
namespace {

// Drives the PLL settings dialog as a user would, against a simulated board. A test starts the
// board at one revision, loads the eight register bytes with SetChip, and presses the page's
// button. A callback that runs while the dialog is modal checks what it shows, picks entries and
// ends it with OK or Cancel. What follows the callback checks the image written to the board and
// g_lastBandwidthIndex, the global that outlives each opening. The board log is cleared after
// SetChip, so that only the dialog's own traffic is counted. The bandwidth tables are parallel
// columns indexed by list position, one set per revision group.
QString Dip(int n) {
    return QString(":/pictures/dip_%1.svg").arg(n);
}

// Declared ahead because the fixture's helpers take them by reference; the definitions stand
// further down, next to the data they describe.
struct ListVariant;
struct SelectionCase;

// Holds the checks that both revision groups share. The helpers expect a running board and are
// called from inside OnPage, since they press buttons on the page.
class PllSettingsTest : public DialogTest {
protected:
    // The revision has to be in the options before the board starts. It decides which bandwidth
    // list the dialog offers: 13 entries for revision 1, 17 for revision 0, which stands here for
    // the other revisions.
    void StartWithRevision(int revision) {
        boardsim::BoardOptions options;
        options.revision = revision;
        StartBoard(options);
    }
    void CheckEveryBandwidthEntry(const ListVariant& v);
    void CheckOpeningSelection(const SelectionCase& c, const QStringList& texts);
};

// The position in this list is what g_lastBandwidthIndex stores. The dialog's entries are compared
// with these texts character by character, in this order.
const QStringList kBandwidthTexts = {
    "400Khz (internal)",
    "250Khz C1=1.2nf R=649 C2=0nf",
    "200Khz C1=1.8nf R=499 C2=0nf",
    "175Khz C1=2.7nf R=432 C2=0nf",
    "155Khz C1=3.3nf R=390 C2=0nf",
    "140Khz C1=3.9nf R=348 C2=0nf",
    "130Khz C1=4.7nf R=316 C2=0nf",
    "125Khz C1=5.6nf R=309 C2=0nf",
    "115Khz C1=5.6nf R=287 C2=0nf",
    "110Khz C1=6.8nf R=274 C2=0nf",
    "105Khz C1=6.8nf R=261 C2=0nf",
    "100Khz C1=8.2nf R=249 C2=0nf",
    "95Khz C1=8.2nf R=240 C2=0nf",
    "92Khz C1=10.0nf R=232 C2=0nf",
    "89Khz C1=10.0nf R=221 C2=0nf",
    "86Khz C1=12.0nf R=210 C2=0nf",
    "50Khz C1=33.0nf R=124 C2=1nf",
};
// Position and code agree up to 15, but position 16 repeats code 15. The register alone therefore
// cannot tell 86Khz from 50Khz, which is why the dialog also needs the last chosen position.
const std::vector<unsigned> kBandwidthCodes = {0, 1,  2,  3,  4,  5,  6,  7, 8,
                                               9, 10, 11, 12, 13, 14, 15, 15};
// Only positions 0, 1, 3, 7 and 16 (400, 250, 175, 125 and 50Khz) have a picture of their own; the
// other entries share 163.
const std::vector<int> kBandwidthPictures = {159, 158, 163, 160, 163, 163, 163, 161, 163,
                                             163, 163, 163, 163, 163, 163, 163, 162};

// The blanks inside and in front of some entries are part of the expected text, so trimming or
// realigning them makes the comparison fail.
const QStringList kRevisionOneTexts = {
    "400Khz (internal)",
    "350Khz C1=2.2nf R=8660 C2=0nf",
    "300Khz C1=3.3nf R=7500 C2=0nf",
    "250Khz C1=4.7nf R=6200 C2=0nf",
    "200Khz C1=8.2nf R=4990 C2=0nf",
    "175Khz C1= 10nf R=4300 C2=0nf",
    "150Khz C1= 15nf R=3740 C2=0nf",
    "125Khz C1= 22nf R=3090 C2=0nf",
    "100Khz C1= 33nf R=2490 C2=0.24nf",
    " 75Khz C1= 56nf R=1870 C2=0.82nf",
    " 50Khz C1=150nf R=1210 C2=2.70nf",
    " 20Khz C1=680nf R= 470 C2=18nf",
    " 10Khz C1=3300nf R=220 C2=68nf",
};
// The last six entries, positions 7 to 12, all carry code 15, and codes 1, 5, 7, 9 and 11 to 14
// have no entry. Position and code part already at position 1, which holds code 2.
const std::vector<unsigned> kRevisionOneCodes = {0, 2, 3, 4, 6, 8, 10, 15, 15, 15, 15, 15, 15};
// The pictures go with the frequency and not with the code: 250Khz is picture 158 here at position
// 3 and in the longer list at position 1.
const std::vector<int> kRevisionOnePictures = {159, 163, 163, 158, 163, 160, 163,
                                               161, 163, 163, 162, 163, 163};

// Holds references only, so the columns must outlive it; the tables at namespace scope do. The
// three must be equally long, because the loop takes its bound from texts and indexes the other
// two with it.
struct ListVariant {
    const QStringList& texts;
    const std::vector<unsigned>& codes;
    const std::vector<int>& pictures;
};

// Every entry of the list, picked and confirmed: its picture at once, its code on OK.
void PllSettingsTest::CheckEveryBandwidthEntry(const ListVariant& v) {
    for (int position = 0; position < v.texts.size(); ++position) {
        SCOPED_TRACE(position);
        // Reloaded for each entry, so that every round starts from code 0 whatever the round
        // before wrote. The upper four bits are set to A to show that OK leaves them alone.
        SetChip({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x00});
        board().clearLog();
        OpenFromButton(IDC_PLL_SETTINGS, [&](CDialog& dialog) {
            EXPECT_EQ(Entries(dialog, IDC_PLL_BANDWIDTH), v.texts);
            uitest::PickEntry(dialog, IDC_PLL_BANDWIDTH, position);
            EXPECT_EQ(Picture(dialog, IDC_DIP_SWITCH_PICTURE), Dip(v.pictures[position]));
            EXPECT_EQ(RequestCount(), 0u) << "nothing goes to the board before OK";
            uitest::Click(dialog, IDOK);
        });
        const auto writes = ImageWrites();
        // Fatal, because writes[0] is read next. A single write also shows that OK sends the image
        // once and not once per setting.
        ASSERT_EQ(writes.size(), 1u);
        // Only the low four bits take the code: position 16 of the longer list has code 15 and
        // gives 0xA0 | 0x0F = 0xAF.
        EXPECT_EQ(writes[0][6], 0xA0 | v.codes[position]);
        EXPECT_EQ(g_lastBandwidthIndex, position);
    }
}

TEST_F(PllSettingsTest, EveryBandwidthEntryForOtherRevisions) {
    StartWithRevision(0);
    OnPage([&] {
        CheckEveryBandwidthEntry({kBandwidthTexts, kBandwidthCodes, kBandwidthPictures});
    });
}

// Positions 7 to 12 all write 0xAF here, so for these the stored position is the only result that
// tells one choice from another.
TEST_F(PllSettingsTest, EveryBandwidthEntryForRevisionOne) {
    StartWithRevision(1);
    OnPage([&] {
        CheckEveryBandwidthEntry({kRevisionOneTexts, kRevisionOneCodes, kRevisionOnePictures});
    });
}

// A text shown cut (an ellipsis in the middle, or scrolled so that its start or end is out of
// sight) has less ink than the whole text: the longest entries are a few pixels too wide for
// the template's box, so a cut takes at least a character away. Two device pixels allow for
// anti-aliasing at the ends.
constexpr int kInkSlack = 2;

// A class of its own gives these checks a separate suite name. They measure drawn pixels: the ink
// of an entry as shown is compared with the ink the same text needs when nothing is cut.
class ScaledPllSettings : public PllSettingsTest {
protected:
    // Every entry readable whole in the dropped list and, once picked, in the edit field.
    void CheckEntriesReadable(const QStringList& texts) {
        SetChip({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x00});
        OpenFromButton(IDC_PLL_SETTINGS, [&](CDialog& dialog) {
            auto* combo = uitest::ControlAs<QComboBox>(dialog, IDC_PLL_BANDWIDTH);
            ASSERT_NE(combo, nullptr);
            ASSERT_EQ(Entries(dialog, IDC_PLL_BANDWIDTH), texts);
            QWidget& window = *dialog.GetSafeHwnd();
            const double ratio = window.devicePixelRatioF();
            // Ink is measured in device pixels, so a window drawn at a ratio other than the
            // requested scale would make the comparison meaningless; the check stops here in that
            // case.
            ASSERT_DOUBLE_EQ(ratio, uitest::ScaleFactor());

            // The rows are measured in the open list, so it has to be shown before any of them can
            // be examined.
            combo->showPopup();
            QAbstractItemView* list = combo->view();
            for (int row = 0; row < texts.size(); ++row) {
                SCOPED_TRACE(texts[row].toStdString());
                const QModelIndex item = list->model()->index(row, combo->modelColumn());
                // A row outside the visible part of the list has no pixels to measure, so each one
                // is brought into view first.
                list->scrollTo(item);
                const uitest::EntryInk ink = uitest::ListEntryInk(*list, item, texts[row]);
                EXPECT_GE(ink.shown + kInkSlack, ink.whole) << "cut in the list";
            }
            combo->hidePopup();

            for (int row = 0; row < texts.size(); ++row) {
                SCOPED_TRACE(texts[row].toStdString());
                uitest::PickEntry(dialog, IDC_PLL_BANDWIDTH, row);
                // Makes sure that the field holds the whole text before its pixels are judged; a
                // shortfall found below then comes from the drawing and not from a wrong
                // selection.
                ASSERT_EQ(combo->currentText(), texts[row]);
                QLineEdit* edit = combo->lineEdit();
                const QImage image = uitest::Grab(*edit);
                // The top right corner pixel serves as the background colour, and whatever differs
                // from it counts as ink. This relies on no glyph reaching that corner.
                const QColor background = image.pixelColor(image.width() - 1, 0);
                // A text that needs 200 device pixels passes with 198 or more. Losing a character
                // costs more than that, at either end or in the middle.
                EXPECT_GE(uitest::InkExtent(image, image.rect(), background).width() + kInkSlack,
                          uitest::WholeTextInkWidth(texts[row], edit->font(), ratio))
                    << "cut in the edit field";
            }
            uitest::Click(dialog, IDCANCEL);
        });
    }
};

TEST_F(ScaledPllSettings, EveryBandwidthEntryReadsWholeForOtherRevisions) {
    StartWithRevision(0);
    OnPage([&] { CheckEntriesReadable(kBandwidthTexts); });
}

TEST_F(ScaledPllSettings, EveryBandwidthEntryReadsWholeForRevisionOne) {
    StartWithRevision(1);
    OnPage([&] { CheckEntriesReadable(kRevisionOneTexts); });
}

// The inputs are r6 and lastIndex, the rest is what the dialog must show. The last choice wins
// when it is a valid position whose code equals the low four bits of r6; otherwise the code alone
// decides.
struct SelectionCase {
    const char* name;
    std::uint8_t r6;
    // Values that are no position, such as -1 or 40, are allowed on purpose: the dialog must pass
    // over them without indexing its tables.
    int lastIndex;
    int selection; // -1: nothing selected
    int picture;
};

// Sets both inputs afresh, which keeps the cases independent of their order, and leaves with
// Cancel so that the opening alone is tested.
void PllSettingsTest::CheckOpeningSelection(const SelectionCase& c, const QStringList& texts) {
    SCOPED_TRACE(c.name);
    SetChip({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, c.r6, 0x00});
    g_lastBandwidthIndex = c.lastIndex;
    OpenFromButton(IDC_PLL_SETTINGS, [&](CDialog& dialog) {
        EXPECT_EQ(Selection(dialog, IDC_PLL_BANDWIDTH), c.selection);
        // With nothing selected the field must be empty; the condition also keeps -1 from being
        // used as an index into texts.
        EXPECT_EQ(uitest::Text(dialog, IDC_PLL_BANDWIDTH),
                  c.selection >= 0 ? texts[c.selection] : QString());
        EXPECT_EQ(Picture(dialog, IDC_DIP_SWITCH_PICTURE), Dip(c.picture));
        uitest::Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(g_lastBandwidthIndex, c.lastIndex) << "only OK sets the last choice";
}

// Every code has an entry in this list, so something is always selected. With r6 = 0x03 and last
// choice 16, entry 16 has code 15 and not 3, so position 3 with picture 160 is expected. With r6 =
// 0xF1 the low bits give 1, hence position 1. Code 15 without a usable last choice opens on
// position 16, not on 15.
TEST_F(PllSettingsTest, OpeningSelectionForOtherRevisions) {
    const SelectionCase cases[] = {
        {"code 15 without a matching last choice means 50Khz", 0x0F, 0, 16, 162},
        {"code 15 after choosing 86Khz", 0x0F, 15, 15, 163},
        {"code 15 after OK without a choice", 0x0F, -1, 16, 162},
        {"last choice whose code the chip no longer holds", 0x03, 16, 3, 160},
        {"last choice beyond the list", 0x07, 40, 7, 161},
        {"output enables in bits 7:4 do not count", 0xF1, 0, 1, 158},
        {"internal filter", 0xF0, 5, 0, 159},
    };
    StartWithRevision(0);
    OnPage([&] {
        for (const SelectionCase& c : cases) {
            CheckOpeningSelection(c, kBandwidthTexts);
        }
    });
}

// Here the code has to be looked up. Code 8 with last choice 3 fails the match, since entry 3 has
// code 4, and is found at position 5. Code 15 falls back to position 7, the first of its six
// entries, whereas the longer list falls back to its last one. Codes without an entry select
// nothing but still show a picture.
TEST_F(PllSettingsTest, OpeningSelectionForRevisionOne) {
    const SelectionCase cases[] = {
        {"code 15 selects its first entry", 0x0F, 0, 7, 161},
        {"code 15 after choosing 50Khz", 0x0F, 10, 10, 162},
        {"a last choice of the longer list", 0x0F, 16, 7, 161},
        {"code 8", 0x08, 3, 5, 160},
        // Codes without an entry show the picture column at the code itself.
        {"code 5 has no entry", 0x05, 0, -1, 160},
        {"code 7 has no entry", 0x07, 0, -1, 161},
        {"code 1 has no entry", 0x01, 0, -1, 163},
        {"code 12 has no entry", 0x0C, 0, -1, 163},
        // Past the picture column: the board offers no such filter.
        {"code 13", 0x0D, 0, -1, 163},
        {"code 14", 0x0E, 7, -1, 163},
    };
    StartWithRevision(1);
    OnPage([&] {
        for (const SelectionCase& c : cases) {
            CheckOpeningSelection(c, kRevisionOneTexts);
        }
    });
}

// The openings build on one another, so their order matters: each starts from the register and the
// last position that the one before left behind.
TEST_F(PllSettingsTest, LastChoiceCarriesOverToTheNextOpening) {
    StartWithRevision(0);
    OnPage([&] {
        SetChip({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x00});
        board().clearLog();
        // A new choice shows its picture at once; Cancel forgets it.
        OpenFromButton(IDC_PLL_SETTINGS, [&](CDialog& dialog) {
            // The last position is still 0 at this point. Entry 0 has code 0, which does not match
            // 15, so the fallback for code 15 applies.
            EXPECT_EQ(Selection(dialog, IDC_PLL_BANDWIDTH), 16);
            uitest::PickEntry(dialog, IDC_PLL_BANDWIDTH, 7);
            EXPECT_EQ(Picture(dialog, IDC_DIP_SWITCH_PICTURE), Dip(161));
            uitest::Click(dialog, IDCANCEL);
        });
        EXPECT_EQ(RequestCount(), 0u);
        EXPECT_EQ(g_lastBandwidthIndex, 0);

        OpenFromButton(IDC_PLL_SETTINGS, [&](CDialog& dialog) {
            EXPECT_EQ(Selection(dialog, IDC_PLL_BANDWIDTH), 16);
            // Changes from 50Khz to 86Khz, which share code 15. R6 stays 0x0F through the write,
            // and only the stored position records the change.
            uitest::PickEntry(dialog, IDC_PLL_BANDWIDTH, 15);
            uitest::Click(dialog, IDOK);
        });
        EXPECT_EQ(g_lastBandwidthIndex, 15);
        EXPECT_EQ(board().registers()[6], 0x0F);

        OpenFromButton(IDC_PLL_SETTINGS, [&](CDialog& dialog) {
            EXPECT_EQ(Selection(dialog, IDC_PLL_BANDWIDTH), 15);
            EXPECT_EQ(Picture(dialog, IDC_DIP_SWITCH_PICTURE), Dip(163));
            // OK with nothing picked stores the position that is shown, so confirming an untouched
            // dialog keeps the choice at 15.
            uitest::Click(dialog, IDOK);
        });
        EXPECT_EQ(g_lastBandwidthIndex, 15);

        // Once the chip holds another code, the last choice no longer applies.
        SetChip({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00});
        OpenFromButton(IDC_PLL_SETTINGS, [&](CDialog& dialog) {
            // Entry 15 stands for code 15, the chip now holds 3, so the code decides and position
            // 3 opens. The OK that follows replaces the outdated 15.
            EXPECT_EQ(Selection(dialog, IDC_PLL_BANDWIDTH), 3);
            uitest::Click(dialog, IDOK);
        });
        EXPECT_EQ(g_lastBandwidthIndex, 3);
    });
}

// Code 5 has no entry in the revision 1 list, and last choice 3 stands for code 4, so the dialog
// opens with no selection. OK must then write R6 back as 0x65 instead of deriving a code from
// position -1, while the last choice does become -1.
TEST_F(PllSettingsTest, OkWithoutBandwidthChoiceKeepsTheCode) {
    StartWithRevision(1);
    OnPage([&] {
        SetChip({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x65, 0x00});
        g_lastBandwidthIndex = 3;
        board().clearLog();
        OpenFromButton(IDC_PLL_SETTINGS, [&](CDialog& dialog) {
            EXPECT_EQ(Selection(dialog, IDC_PLL_BANDWIDTH), -1);
            uitest::Click(dialog, IDOK);
        });
        const auto writes = ImageWrites();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0][6], 0x65);
        EXPECT_EQ(g_lastBandwidthIndex, -1);

        // -1 is no position: code 15 then opens on its first entry.
        SetChip({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x00});
        OpenFromButton(IDC_PLL_SETTINGS, [&](CDialog& dialog) {
            EXPECT_EQ(Selection(dialog, IDC_PLL_BANDWIDTH), 7);
            uitest::Click(dialog, IDCANCEL);
        });
    });
}

// The texts are irregular and matched exactly: a step of one has a blank where the multiplier
// would stand, except in the list of halves.
const QStringList kEighths = {"0",        " (2pi/8)", "2(2pi/8)", "3(2pi/8)",
                              "4(2pi/8)", "5(2pi/8)", "6(2pi/8)", "7(2pi/8)"};
const QStringList kQuarters = {"0", " (2pi/4)", "2(2pi/4)", "3(2pi/4)"};
const QStringList kHalves = {"0", "(2pi/2)"};
// The list of a divisor that allows no phase choice, here 1 and 5. Its single entry is selectable
// and stands for field value 0.
const QStringList kNone = {"N/A"};

// One post-divider at a time: its two register bytes go in, the list, the selection and the byte
// after OK come out. The phase is the low five bits of phaseByte; the upper three must survive
// unchanged.
struct PhaseCase {
    const char* name;
    bool p1;                  // else P0
    std::uint8_t dividerByte; // R2 (P1) or R4 (P0)
    std::uint8_t phaseByte;   // R1 (P1) or R3 (P0)
    int count;
    // Spot checks for the lists of 16 and 32 entries, which are not compared as a whole.
    std::vector<std::pair<int, const char*>> someEntries;
    int selection;
    int pick;                  // -1: leave as opened
    std::uint8_t phaseWritten; // R1 or R3 after OK
};

// The field value is the position times a step of one or two. Divisor 40 steps by two: 0xEA holds
// 10 in its low five bits, so position 5 opens; picking 7 gives 14, and with the upper bits kept
// the byte becomes 0xEE. Divisor 80 ends at 15 * 2 = 30, giving 0xDE. Where no entry fits, the
// selection is -1 and OK leaves the field as it was.
TEST_F(PllSettingsTest, PhaseListsFollowTheDividerAndItsRegisterStep) {
    const PhaseCase cases[] = {
        {"divisor 40 counts in eighths, two field steps each",
         false,
         0x29,
         0xEA,
         8,
         {},
         5,
         7,
         0xEE},
        {"divisor 8", false, 0x24, 0x05, 8, {}, 5, 1, 0x01},
        {"divisor 32 has 32 steps",
         true,
         0x28,
         0x3F,
         32,
         {{1, " (2pi/32)"}, {2, "2(2pi/32)"}, {31, "31(2pi/32)"}},
         31,
         -1,
         0x3F},
        {"divisor 1 offers only N/A", false, 0x20, 0x00, 1, {}, 0, -1, 0x00},
        {"a field value beyond N/A selects nothing", false, 0x20, 0x03, 1, {}, -1, -1, 0x03},
        {"choosing N/A writes 0", false, 0x20, 0x03, 1, {}, -1, 0, 0x00},
        {"divisor 5: odd field values round down", true, 0x23, 0x01, 1, {}, 0, -1, 0x00},
        {"divisor 2", true, 0x21, 0x01, 2, {}, 1, 0, 0x00},
        {"divisor 10 steps by two", true, 0x25, 0x00, 2, {}, 0, 1, 0x02},
        {"divisor 4", false, 0x22, 0x03, 4, {}, 3, 2, 0x02},
        {"divisor 20 steps by two", false, 0x27, 0x06, 4, {}, 3, 1, 0x02},
        {"divisor 16", true, 0x26, 0x0F, 16, {{1, " (2pi/16)"}, {15, "15(2pi/16)"}}, 15, 2, 0x02},
        {"divisor 80: the last step fills the field",
         false,
         0x2A,
         0xC0,
         16,
         {{1, " (2pi/16)"}, {15, "15(2pi/16)"}},
         0,
         15,
         0xDE},
        {"a field value beyond the list keeps it", false, 0x24, 0x14, 8, {}, -1, -1, 0x14},
        {"a divider without divisor leaves the list empty", false, 0x2B, 0x07, 0, {}, -1, -1, 0x07},
        {"P1 code 15", true, 0x2F, 0x27, 0, {}, -1, -1, 0x27},
    };
    StartWithRevision(0);
    OnPage([&] {
        for (const PhaseCase& c : cases) {
            SCOPED_TRACE(c.name);
            Image chip = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
            chip[c.p1 ? 2 : 4] = c.dividerByte;
            chip[c.p1 ? 1 : 3] = c.phaseByte;
            // The other post-divider offers nothing, so its field stays as it is.
            chip[c.p1 ? 4 : 2] = 0x0F;
            SetChip(chip);
            // Taken after SetChip as the basis for the expected image. Comparing all eight bytes
            // later shows that OK changed nothing besides the one phase byte.
            const Image before = board().registers();
            const int list = c.p1 ? IDC_P1_PHASE : IDC_P0_PHASE;
            const int other = c.p1 ? IDC_P0_PHASE : IDC_P1_PHASE;
            board().clearLog();
            OpenFromButton(IDC_PLL_SETTINGS, [&](CDialog& dialog) {
                const QStringList entries = Entries(dialog, list);
                ASSERT_EQ(entries.size(), c.count);
                // Short lists are compared whole. The lists of 16 and 32 get only their first
                // entry checked here, and an empty list has nothing left to check once its size is
                // right.
                if (c.count == 8) {
                    EXPECT_EQ(entries, kEighths);
                } else if (c.count == 4) {
                    EXPECT_EQ(entries, kQuarters);
                } else if (c.count == 2) {
                    EXPECT_EQ(entries, kHalves);
                } else if (c.count == 1) {
                    EXPECT_EQ(entries, kNone);
                } else if (c.count > 0) {
                    EXPECT_EQ(entries[0], "0");
                }
                for (auto [position, text] : c.someEntries) {
                    EXPECT_EQ(entries[position], text);
                }
                EXPECT_TRUE(Entries(dialog, other).isEmpty());
                EXPECT_EQ(Selection(dialog, list), c.selection);
                if (c.pick >= 0) {
                    uitest::PickEntry(dialog, list, c.pick);
                }
                uitest::Click(dialog, IDOK);
            });
            const auto writes = ImageWrites();
            ASSERT_EQ(writes.size(), 1u);
            Image expected = before;
            expected[c.p1 ? 1 : 3] = c.phaseWritten;
            EXPECT_EQ(writes[0], expected);
        }
    });
}

// The boxes stand for bit 5 of R1 and bit 7 of R7. A click toggles, so the same two clicks set the
// bits in the first case and clear them in the second: 0x25 becomes 0xA5, and 0xFF becomes 0xDF in
// R1 and 0x7F in R7. The remaining bits of both bytes must stay.
TEST_F(PllSettingsTest, CheckBoxesSetPllEnableAndPhaseSelectEnable) {
    struct BoxCase {
        const char* name;
        std::uint8_t r1, r7;
        bool enableShown, phaseShown;
        std::uint8_t r1Written, r7Written;
    };
    const BoxCase cases[] = {
        {"both off, checked", 0x00, 0x25, false, false, 0x20, 0xA5},
        {"both on, cleared", 0xFF, 0xFF, true, true, 0xDF, 0x7F},
    };
    StartWithRevision(0);
    OnPage([&] {
        for (const BoxCase& c : cases) {
            SCOPED_TRACE(c.name);
            // P1 code 11 offers no phase, so R1's phase field stays as it is.
            SetChip({0x00, c.r1, 0x0B, 0x00, 0x0B, 0x00, 0x00, c.r7});
            board().clearLog();
            OpenFromButton(IDC_PLL_SETTINGS, [&](CDialog& dialog) {
                EXPECT_EQ(uitest::IsChecked(dialog, IDC_ENABLE_PLL), c.enableShown);
                EXPECT_EQ(uitest::IsChecked(dialog, IDC_PHASE_SELECT_ENABLE), c.phaseShown);
                uitest::Click(dialog, IDC_ENABLE_PLL);
                uitest::Click(dialog, IDC_PHASE_SELECT_ENABLE);
                uitest::Click(dialog, IDOK);
            });
            const auto writes = ImageWrites();
            ASSERT_EQ(writes.size(), 1u);
            EXPECT_EQ(writes[0][1], c.r1Written);
            EXPECT_EQ(writes[0][7], c.r7Written);
        }
    });
}

TEST_F(PllSettingsTest, FailedWriteIsReportedAndTheDialogStillCloses) {
    StartWithRevision(0);
    OnPage([&] {
        SetChip({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
        OpenFromButton(IDC_PLL_SETTINGS, [&](CDialog& dialog) {
            uitest::PickEntry(dialog, IDC_PLL_BANDWIDTH, 16);
            uitest::Click(dialog, IDC_ENABLE_PLL);
            // Unplugged only after the edits and just before OK, so that the opening works
            // normally and the write is the step that fails.
            board().unplug();
            uitest::Click(dialog, IDOK);
        });
        EXPECT_EQ(seams.messages,
                  std::vector<QString>{"Error writting settings to the Orvane IC!"});
        EXPECT_EQ(Decode(fields::PllBwSelect), 15u) << "the image keeps the edited values";
        EXPECT_EQ(Decode(fields::PllEnable), 1u);
        // The last choice is stored although the write failed, in line with the image, which also
        // keeps the new code.
        EXPECT_EQ(g_lastBandwidthIndex, 16);
    });
}

} // namespace
} // namespace dialogtest
