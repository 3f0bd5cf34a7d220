// SPDX-License-Identifier: MIT
#include "pages/registers/orvane_registers_page.h"
#include "tests/support/start_up.h"

#include "model/bus_addressing.h"
#include "model/eeprom_window.h"
#include "model/register_image.h"
#include "resources/orvane_registers_ids.h"
#include "tests/support/sim/request_log.h"
#include "tests/support/sim/sim_board.h"
#include "tests/support/ui/seam_recorder.h"
#include "tests/support/ui/ui.h"

#include <pyxalink/pyxalink.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <vector>

namespace {

using testsupport::AddRead;
using testsupport::AddWrite;
using testsupport::Requests;
using testsupport::Sent;
using testsupport::Writes;
using Image = std::array<std::uint8_t, 8>;

// With the strap value 1 from Straps() the chip answers here. It differs from 0xD0, the address
// that unstrapped pins give, so a request sent to that address would show up in the compared log.
constexpr int kChip = 0xD1;

// A second tab to leave the page for.
const DialogTemplate& OtherTemplate() {
    static const DialogTemplate tmpl{900, "Other", 100, 50};
    return tmpl;
}

// A copy by value: a snapshot taken before a click stays as it was while the page goes on changing
// RegisterImage, which the before-and-after comparisons rely on.
Image CurrentImage() {
    Image image;
    std::copy(std::begin(RegisterImage), std::end(RegisterImage), image.begin());
    return image;
}

// Changes the shared global behind the page's back. A page already on show keeps its old control
// contents until it is activated again, so call this before the sheet opens or follow it with
// OnSetActive().
void SetImage(const Image& image) {
    std::copy(image.begin(), image.end(), RegisterImage);
}

// The bytes of the whole-image write to the chip at 0x80.
std::vector<Sent> ChipWrite(const Image& image) {
    std::vector<Sent> s;
    AddWrite(s, kChip, 0x80, image);
    return s;
}

// Runs the breakdown page against a simulated board through the real library calls. A test usually
// sets RegisterImage first, since the page fills its controls from that global when it becomes
// active, then types or clicks and compares what came of it: the controls, the image, the exact
// requests in the board's log, and g_chipAddress with g_busMode, which must name the chip again
// after any EEPROM access. Tests that loop over cases build a fresh page for each one instead of
// using the page member.
class RegistersPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test goes on without a
        // connection.
        ASSERT_TRUE(testsupport::ConnectAsStartUp());
        // Drops the requests that connecting made. Tests compare the whole log, so it has to start
        // empty.
        board().clearLog();
    }
    // Runs before the members are destroyed, so the library lets go of the board while the board
    // still exists.
    void TearDown() override { Pyxa_CloseUsbDevice(); }

    boardsim::Board& board() { return sim.board(); }

    // The page as the first tab of a sheet, with a second tab beside it.
    void InSheet(const std::function<void(CPropertySheet&)>& body) {
        uitest::RunInSheet({&page, &other}, body);
    }

    QString Text(int id) const { return uitest::Text(page, id); }
    QWidget* Focused() const { return page.GetSafeHwnd()->window()->focusWidget(); }

    static boardsim::BoardOptions Straps() {
        boardsim::BoardOptions options;
        options.addressStraps = 1;
        return options;
    }

    // Declared ahead of the pages and therefore destroyed after them: the board is there for as
    // long as a page could still use it.
    testsupport::SimBoard sim{Straps()};
    uitest::SeamRecorder seams;
    COrvaneRegisters page;
    CPropertyPage other{OtherTemplate(), "Other"};
};

// Expected control contents: edits by text, check boxes as "0"/"1".
using Shown = std::map<int, QString>;

// One image and the controls to look at for it. Controls missing from the map are not checked in
// that case.
struct DecodeCase {
    const char* what;
    Image image;
    Shown shown;
};

// Decodes whole images into control contents. R7 = 0xB5 is 1011 0101: bit 7 gives PLL Enable 1,
// bits 5:4 give Divider M 3 and bits 3:0 give Divider N 5, while bit 6 belongs to no control. In
// the second case R5 = 0x81 sets Chip Enable (bit 7) and Output 4 (bit 0), and bit 4 of R6 sets
// Output 0.
TEST_F(RegistersPageTest, ShowsEveryFieldOfTheImage) {
    const DecodeCase cases[] = {
        {"R7 = 0xB5",
         {0, 0, 0, 0, 0, 0, 0, 0xB5},
         {{IDC_REG_DIVIDER_M, "3"}, {IDC_REG_DIVIDER_N, "5"}, {IDC_REG_PLL_ENABLE, "1"}}},
        {"R5 = 0x81, R6 = 0x10",
         {0, 0, 0, 0, 0, 0x81, 0x10, 0},
         {{IDC_REG_OUTPUT0, "1"},
          {IDC_REG_OUTPUT1, "0"},
          {IDC_REG_OUTPUT2, "0"},
          {IDC_REG_OUTPUT3, "0"},
          {IDC_REG_OUTPUT4, "1"},
          {IDC_REG_OUTPUT5, "0"},
          {IDC_REG_OUTPUT6, "0"},
          {IDC_REG_OUTPUT7, "0"},
          {IDC_REG_OUTPUT8, "0"},
          {IDC_REG_OUTPUT9, "0"},
          {IDC_REG_OUTPUT10, "0"},
          {IDC_REG_CHIP_ENABLE, "1"},
          {IDC_REG_PLL_BW_SELECT, "0"}}},
        // Every field at a value of its own; the bits no field covers are set and must not leak.
        {"every field",
         {0xCD, 0xF7, 0xDA, 0x3E, 0xE7, 0x55, 0xA9, 0x7B},
         {{IDC_REG_PLL_LOCK, "1"},
          {IDC_REG_MODE, "1"},
          {IDC_REG_REVISION, "1"},
          {IDC_REG_INDUCTOR, "5"},
          {IDC_REG_PHASE_SELECT_ENABLE, "1"},
          {IDC_REG_PHASE_SELECT_P1, "23"},
          {IDC_REG_P1_POST_DIVIDER_ENABLE, "0"},
          {IDC_REG_P1_BYPASS_PLL, "1"},
          {IDC_REG_DIVIDER_P1, "10"},
          {IDC_REG_PHASE_SELECT_P0, "30"},
          {IDC_REG_P0_POST_DIVIDER_ENABLE, "1"},
          {IDC_REG_P0_BYPASS_PLL, "0"},
          {IDC_REG_DIVIDER_P0, "7"},
          {IDC_REG_CHIP_ENABLE, "0"},
          {IDC_REG_OUTPUT10, "1"},
          {IDC_REG_OUTPUT9, "0"},
          {IDC_REG_OUTPUT8, "1"},
          {IDC_REG_OUTPUT7, "0"},
          {IDC_REG_OUTPUT6, "1"},
          {IDC_REG_OUTPUT5, "0"},
          {IDC_REG_OUTPUT4, "1"},
          {IDC_REG_OUTPUT3, "1"},
          {IDC_REG_OUTPUT2, "0"},
          {IDC_REG_OUTPUT1, "1"},
          {IDC_REG_OUTPUT0, "0"},
          {IDC_REG_PLL_BW_SELECT, "9"},
          {IDC_REG_PLL_ENABLE, "0"},
          {IDC_REG_DIVIDER_M, "3"},
          {IDC_REG_DIVIDER_N, "11"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetImage(c.image);
        // A new page for each case, filled from the image just set, so nothing shown can be left
        // over from the case before.
        COrvaneRegisters fresh;
        uitest::RunInSheet({&fresh}, [&](CPropertySheet&) {
            for (const auto& [id, expected] : c.shown) {
                SCOPED_TRACE(id);
                const auto& controls = COrvaneRegisters::Controls();
                // The page's own field table tells whether a control is a check box or an edit, so
                // the expected value is compared by the matching means.
                const bool check =
                    std::any_of(controls.begin(), controls.end(),
                                [&](const auto& r) { return r.id == id && r.check; });
                if (check) {
                    EXPECT_EQ(uitest::IsChecked(fresh, id) ? "1" : "0", expected);
                } else {
                    EXPECT_EQ(uitest::Text(fresh, id), expected);
                }
            }
        });
    }
    // Showing the page reads nothing from the chip.
    EXPECT_TRUE(board().log().empty());
}

// The image before the click, one typed entry, and the complete image expected afterwards. Giving
// all eight bytes also catches a write that disturbs a neighbouring field.
struct WriteCase {
    const char* what;
    Image before;
    int id;
    const char* typed;
    Image after;
};

// A typed value is cut to the width of its field and merged into the byte. For Divider P1, 20 is
// 0x14, its low four bits are 4, and with bits 7:6 of 0xC0 kept R2 becomes 0xC4. Inductor has
// three bits, so 15 becomes 7 and 0xC8 turns into 0xCF. The status entries are typed with values
// other than the ones 0x4A holds, so writing any of them back would change R0.
TEST_F(RegistersPageTest, WriteEncodesEachFieldWithItsMask) {
    const WriteCase cases[] = {
        {"wider than the field: 20 into Divider P1 is code 4, R2 7:6 kept",
         {0, 0, 0xC0, 0, 0, 0, 0, 0},
         IDC_REG_DIVIDER_P1,
         "20",
         {0, 0, 0xC4, 0, 0, 0, 0, 0}},
        {"1-bit field takes bit 0: 2 into Chip Enable",
         {0, 0, 0, 0, 0, 0x81, 0, 0},
         IDC_REG_CHIP_ENABLE,
         "2",
         {0, 0, 0, 0, 0, 0x01, 0, 0}},
        {"1-bit field: 3 into P0 Bypass PLL",
         {0, 0, 0, 0, 0, 0, 0, 0},
         IDC_REG_P0_BYPASS_PLL,
         "3",
         {0, 0, 0, 0, 0x10, 0, 0, 0}},
        {"Phase Select P0 keeps Force PLL Lock and R3 7:6",
         {0, 0, 0, 0xE3, 0, 0, 0, 0},
         IDC_REG_PHASE_SELECT_P0,
         "5",
         {0, 0, 0, 0xE5, 0, 0, 0, 0}},
        {"R7 = 0xB5 written back unchanged keeps bit 6",
         {0, 0, 0, 0, 0, 0, 0, 0xB5},
         IDC_REG_DIVIDER_N,
         "5",
         {0, 0, 0, 0, 0, 0, 0, 0xB5}},
        {"Revision is never written",
         {0x4A, 0, 0, 0, 0, 0, 0, 0},
         IDC_REG_REVISION,
         "7",
         {0x4A, 0, 0, 0, 0, 0, 0, 0}},
        {"Mode is never written",
         {0x4A, 0, 0, 0, 0, 0, 0, 0},
         IDC_REG_MODE,
         "0",
         {0x4A, 0, 0, 0, 0, 0, 0, 0}},
        {"PLL Lock is never written",
         {0x4A, 0, 0, 0, 0, 0, 0, 0},
         IDC_REG_PLL_LOCK,
         "1",
         {0x4A, 0, 0, 0, 0, 0, 0, 0}},
        {"Inductor beside the status bits",
         {0xC8, 0, 0, 0, 0, 0, 0, 0},
         IDC_REG_INDUCTOR,
         "15",
         {0xCF, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetImage(c.before);
        board().clearLog();
        COrvaneRegisters fresh;
        uitest::RunInSheet({&fresh}, [&](CPropertySheet&) {
            uitest::TypeText(fresh, c.id, c.typed);
            uitest::Click(fresh, IDC_WRITE_ORVANE_SETTINGS);
            // No refresh after a write: the edit shows what was typed.
            EXPECT_EQ(uitest::Text(fresh, c.id), c.typed);
        });
        EXPECT_EQ(CurrentImage(), c.after);
        // All eight bytes go to the chip even when a single field was edited, or when the entry
        // changes nothing.
        EXPECT_EQ(Requests(board()), ChipWrite(c.after));
    }
    // Checked after the loop for all the cases together: a value too wide for its field is cut
    // without a message.
    EXPECT_TRUE(seams.messages.empty());
}

// The page shows fields from an all-zero image while the image itself moves on underneath. The
// click must take the bits that have no writable control from the image as it is then, not from a
// copy made when the page was shown.
TEST_F(RegistersPageTest, BitsNoControlWritesComeFromTheImageAsItStandsAtTheClick) {
    SetImage({});
    InSheet([&](CPropertySheet&) {
        // A refresh behind the page's back, as the block-diagram page's tick makes one.
        board().setRegisters({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        ASSERT_EQ(ReadRegisterImage(), 0);
        // R0 is taken as the chip returned it rather than assumed to be 0xFF. The expected value
        // keeps its upper five bits and clears only the Inductor bits.
        const std::uint8_t r0 = RegisterImage[0];
        board().clearLog();

        uitest::Click(page, IDC_WRITE_ORVANE_SETTINGS);
        // Every field as the page shows it (all 0), every other bit as the chip had it.
        const Image expected = {
            static_cast<std::uint8_t>(r0 & 0xF8), 0xC0, 0xC0, 0xE0, 0xC0, 0, 0, 0x40};
        // From 0xFF, the zeros on the page clear the field bits and leave the rest: bits 7:6 in
        // R1, R2 and R4, bits 7:5 in R3 including Force PLL Lock, and bit 6 in R7. R5 and R6
        // consist of fields alone and drop to 0.
        EXPECT_EQ(CurrentImage(), expected);
        EXPECT_EQ(Requests(board()), ChipWrite(expected));
    });
}

// Coming back to the tab fills the controls from RegisterImage again, so unsaved entries are lost
// and a change made in the meantime appears. The image is the only source: no request reaches the
// board.
TEST_F(RegistersPageTest, ActivationDiscardsTypedValues) {
    SetImage({0, 0, 0, 0, 0, 0x01, 0, 0x23});
    InSheet([&](CPropertySheet& sheet) {
        uitest::TypeText(page, IDC_REG_DIVIDER_N, "9");
        uitest::Click(page, IDC_REG_OUTPUT4);
        EXPECT_FALSE(uitest::IsChecked(page, IDC_REG_OUTPUT4));
        // The image changes while another tab is in front.
        RegisterImage[7] = 0x24;
        // R7 now holds 0x24, so Divider N must come back as 4, neither the typed 9 nor the earlier
        // 3. Output 4 was unchecked by hand and must be checked again, as bit 0 of R5 is still
        // set.
        uitest::ClickTab(sheet, 1);
        ASSERT_EQ(sheet.GetActiveIndex(), 1);
        uitest::ClickTab(sheet, 0);
        ASSERT_EQ(sheet.GetActiveIndex(), 0);
        EXPECT_EQ(Text(IDC_REG_DIVIDER_N), "4");
        EXPECT_EQ(Text(IDC_REG_DIVIDER_M), "2");
        EXPECT_TRUE(uitest::IsChecked(page, IDC_REG_OUTPUT4));
    });
    EXPECT_TRUE(board().log().empty());
}

// The controls are refilled after a read whether or not the read worked. With the bridge closed
// the image stays as it was, and the refill puts its values back over what was typed.
TEST_F(RegistersPageTest, ReadShowsTheChipAndWithNoBridgeTheUnchangedImage) {
    SetImage({});
    InSheet([&](CPropertySheet&) {
        board().setRegisters({0, 0, 0, 0, 0, 0, 0, 0x37});
        uitest::Click(page, IDC_READ_ORVANE_SETTINGS);
        EXPECT_EQ(Text(IDC_REG_DIVIDER_M), "3");
        EXPECT_EQ(Text(IDC_REG_DIVIDER_N), "7");
        std::vector<Sent> expected;
        // One read of the eight registers from 0x80, in the chip mode that goes with the fast
        // clock.
        AddRead(expected, kChip, 0x82, 0x80, 8);
        EXPECT_EQ(Requests(board()), expected);

        const Image before = CurrentImage();
        Pyxa_CloseUsbDevice();
        uitest::TypeText(page, IDC_REG_DIVIDER_N, "1");
        uitest::Click(page, IDC_READ_ORVANE_SETTINGS);
        EXPECT_EQ(CurrentImage(), before);
        // The 7 from the earlier 0x37 replaces the typed 1, so a failed read still discards the
        // entry.
        EXPECT_EQ(Text(IDC_REG_DIVIDER_N), "7");
    });
    EXPECT_TRUE(seams.messages.empty());
}

struct BadEntry {
    int id;
    const char* text;
};

// The exchange stops at a bad edit. Nothing may be written then: not the image, not the chip
// and not a slot, even though the controls before it were taken in already.
TEST_F(RegistersPageTest, ValidationStopWritesNothing) {
    // Each entry stops the exchange at a different place. Mode is checked although it is never
    // written back, so a bad status entry blocks a write as well. "1 2" is refused whole rather
    // than read as 1.
    const BadEntry entries[] = {
        {IDC_REG_P0_BYPASS_PLL, ""},   // the first control exchanged
        {IDC_REG_INDUCTOR, "x7"},      // after Divider M has been taken in
        {IDC_REG_MODE, "99999999999"}, // the last one, and beyond an int
        {IDC_REG_PHASE_SELECT_P1, "1 2"},
    };
    const int buttons[] = {IDC_WRITE_ORVANE_SETTINGS, IDC_SAVE_CFG1, IDC_SAVE_CFG2};
    // R7 = 0x17 holds Divider M 1. The loop below types 2, so an exchange that wrote its partial
    // result would leave 0x27 there and the comparison would catch it.
    const Image image = {0x05, 0x01, 0x02, 0x03, 0x04, 0x85, 0x06, 0x17};
    for (const auto& entry : entries) {
        for (int button : buttons) {
            SCOPED_TRACE(testing::Message() << "control " << entry.id << " button " << button);
            SetImage(image);
            board().clearLog();
            seams.messages.clear();
            COrvaneRegisters fresh;
            uitest::RunInSheet({&fresh}, [&](CPropertySheet&) {
                uitest::TypeText(fresh, IDC_REG_DIVIDER_M, "2");
                // Sets the text directly: the edits have the digits-only style, and entries such
                // as "x7" are not digits.
                uitest::SetText(fresh, entry.id, entry.text);
                uitest::Click(fresh, button);
                EXPECT_EQ(seams.messages, std::vector<QString>{"Please enter an integer."});
                EXPECT_EQ(fresh.GetSafeHwnd()->window()->focusWidget(),
                          uitest::Control(fresh, entry.id));
                EXPECT_EQ(uitest::Text(fresh, entry.id), entry.text);
            });
            EXPECT_EQ(CurrentImage(), image);
            EXPECT_TRUE(board().log().empty());
            // Nine bytes make a slot record: the eight registers and a checksum. Both slots must
            // still read as erased.
            EXPECT_EQ(board().eeprom(0xA000, 9), std::vector<std::uint8_t>(9, 0xFF));
            EXPECT_EQ(board().eeprom(0xA100, 9), std::vector<std::uint8_t>(9, 0xFF));
            // Address and mode are as before the click, so a refused store has not left the
            // library pointed at the EEPROM.
            EXPECT_EQ(g_chipAddress, static_cast<std::uint32_t>(kChip));
            EXPECT_EQ(g_busMode, kModeChipFast);
        }
    }
}

// The stop leaves nothing behind that blocks a later click.
TEST_F(RegistersPageTest, WriteGoesThroughOnceTheEntryIsMended) {
    SetImage({});
    InSheet([&](CPropertySheet&) {
        uitest::SetText(page, IDC_REG_DIVIDER_N, "");
        uitest::Click(page, IDC_WRITE_ORVANE_SETTINGS);
        EXPECT_EQ(Writes(board()), 0);
        uitest::TypeText(page, IDC_REG_DIVIDER_N, "6");
        uitest::Click(page, IDC_WRITE_ORVANE_SETTINGS);
    });
    EXPECT_EQ(RegisterImage[7], 0x06);
    // The log was not cleared between the clicks, so a single image write in it shows that the
    // first click sent no request at all.
    EXPECT_EQ(Requests(board()), ChipWrite({0, 0, 0, 0, 0, 0, 0, 0x06}));
}

// A store does two things in order: it writes the typed values to the chip, then the same image to
// the slot. It runs once with the fast and once with the slow clock, since the library must return
// to whichever chip mode was in use.
TEST_F(RegistersPageTest, StoreWritesTheChipThenTheSlotAndReturns) {
    struct StoreCase {
        int button;
        int address;
        std::uint8_t fast;
    };
    const StoreCase cases[] = {{IDC_SAVE_CFG1, 0xA000, 1}, {IDC_SAVE_CFG2, 0xA100, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        g_fastClock = c.fast;
        g_busMode = ChipModeFromClock(c.fast);
        // The library keeps its own address and mode beside the globals, so both have to be set
        // for the case to start consistently.
        Pyxa_SetI2CDeviceAddress(kChip, g_busMode);
        SetImage({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
        board().clearLog();
        COrvaneRegisters fresh;
        uitest::RunInSheet({&fresh}, [&](CPropertySheet&) {
            // The typed value reaches the chip and the slot.
            uitest::TypeText(fresh, IDC_REG_DIVIDER_M, "3");
            uitest::Click(fresh, c.button);
        });
        const Image image = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x38};
        // The typed 3 goes into bits 5:4 of R7 and turns 0x08 into 0x38. The ninth byte is the low
        // byte of the sum of the eight registers, less 1: 0x54 - 1 = 0x53.
        const std::vector<std::uint8_t> record = {0x01, 0x02, 0x03, 0x04, 0x05,
                                                  0x06, 0x07, 0x38, 0x53};
        const int chipMode = c.fast ? 0x82 : 0x02;
        std::vector<Sent> expected = ChipWrite(image);
        // The sequence is fixed: a priming read at the EEPROM's address, the nine record bytes,
        // then a read from the chip once the library is addressed to it again. The EEPROM mode is
        // 0x83 for both clocks; only the chip mode follows the clock.
        AddRead(expected, 0xA0, 0x83, 0x80);
        AddWrite(expected, 0xA0, c.address, record);
        AddRead(expected, kChip, chipMode, 0x80);
        EXPECT_EQ(Requests(board()), expected);
        EXPECT_EQ(board().eeprom(static_cast<std::uint16_t>(c.address), 9), record);
        EXPECT_EQ(g_chipAddress, static_cast<std::uint32_t>(kChip));
        EXPECT_EQ(g_busMode, chipMode);
    }
    EXPECT_TRUE(seams.messages.empty());
}

// The message must come up while the window still holds the library, because the block-diagram
// page's tick stays off the bus only as long as the window is open. Closing it first would let a
// tick run behind the message.
TEST_F(RegistersPageTest, FailedRecordWriteIsShownOnceWithTheWindowOpen) {
    std::vector<bool> openWhileShown;
    seams.WhileMessageBox(
        [&](const QString&) { openWhileShown.push_back(EepromWindow::IsOpen()); });
    SetImage({});
    InSheet([&](CPropertySheet&) {
        // 8 chip writes, the priming read, then the third byte of the record.
        board().failRequest(12);
        // Request 12 is 8 + 1 + 3, the third record byte, yet the message names 0xA100, where the
        // record starts.
        uitest::Click(page, IDC_SAVE_CFG2);
    });
    EXPECT_EQ(seams.messages, std::vector<QString>{"Error writing to eeprom address 0xA100!"});
    // A single true covers both points: one message was shown, and the window was open at that
    // moment.
    EXPECT_EQ(openWhileShown, std::vector<bool>{true});
    EXPECT_FALSE(EepromWindow::IsOpen());
    EXPECT_EQ(g_chipAddress, static_cast<std::uint32_t>(kChip));
    EXPECT_EQ(g_busMode, kModeChipFast);
}

// R7 = 0x94 shows as Divider M 1 and Divider N 4, R1 = 0x25 as Phase Select P1 5, and R6 = 0xF2 as
// PLL bandwidth 2.
TEST_F(RegistersPageTest, LoadReadsTheSlotShowsItAndWritesTheChip) {
    const Image slot = {0x00, 0x25, 0x13, 0x08, 0x31, 0x7F, 0xF2, 0x94};
    std::vector<std::uint8_t> record(slot.begin(), slot.end());
    // The eight bytes add up to 0x276; the low byte less 1 is 0x75. Change a slot byte and this
    // has to change too, or the page refuses the slot.
    record.push_back(0x75);
    board().setEeprom(0xA000, record);
    SetImage({});
    InSheet([&](CPropertySheet&) {
        uitest::Click(page, IDC_LOAD_CFG1);
        EXPECT_EQ(Text(IDC_REG_DIVIDER_M), "1");
        EXPECT_EQ(Text(IDC_REG_DIVIDER_N), "4");
        EXPECT_EQ(Text(IDC_REG_PHASE_SELECT_P1), "5");
        EXPECT_EQ(Text(IDC_REG_PLL_BW_SELECT), "2");
        EXPECT_TRUE(uitest::IsChecked(page, IDC_REG_OUTPUT10));
    });
    std::vector<Sent> expected;
    // The slot is read first, then comes the window's closing read from the chip, and only then
    // the image write. Writing the chip before the window closes would send the bytes to the
    // EEPROM's address.
    AddRead(expected, 0xA0, 0x83, 0xA000, 9);
    AddRead(expected, kChip, 0x82, 0x80);
    const auto chip = ChipWrite(slot);
    expected.insert(expected.end(), chip.begin(), chip.end());
    EXPECT_EQ(Requests(board()), expected);
    EXPECT_EQ(CurrentImage(), slot);
    const Image registers = board().registers();
    // Compared from R1 on, so the chip's R0 may differ from the slot, while the program's image
    // above must match in all eight bytes.
    EXPECT_TRUE(std::equal(registers.begin() + 1, registers.end(), slot.begin() + 1));
    EXPECT_EQ(g_chipAddress, static_cast<std::uint32_t>(kChip));
    EXPECT_EQ(g_busMode, kModeChipFast);
    EXPECT_TRUE(seams.messages.empty());
}

// A never-written slot (all 0xFF) or a damaged one is refused with the page's message: nothing
// reaches the image or the chip, typed values are discarded, and the window's closing read runs.
TEST_F(RegistersPageTest, SlotWhoseChecksumDoesNotHoldIsRefusedWithAMessage) {
    const Image image = {0x00, 0x04, 0x22, 0x00, 0x22, 0xFF, 0xF0, 0x85};
    board().setRegisters(image);
    // CFG1 damaged: the stored checksum is that of another R7.
    board().setEeprom(0xA000, {0x00, 0x25, 0x13, 0x08, 0x31, 0x7F, 0xF2, 0x95, 0x75});
    const struct {
        int button;
        int address;
        const char* message;
    } cases[] = {
        {IDC_LOAD_CFG2, 0xA100, "No valid configuration stored in eeprom CFG2!"},
        {IDC_LOAD_CFG1, 0xA000, "No valid configuration stored in eeprom CFG1!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        SetImage(image);
        // Taken back from the board rather than from the image, so the later comparison holds
        // whatever the board keeps in R0.
        const Image chipBefore = board().registers();
        seams.messages.clear();
        board().clearLog();
        COrvaneRegisters fresh;
        uitest::RunInSheet({&fresh}, [&](CPropertySheet&) {
            uitest::TypeText(fresh, IDC_REG_DIVIDER_N, "9");
            uitest::Click(fresh, c.button);
            // R7 = 0x85 gives Divider N 5, in place of the typed 9. Eight bytes of 0xFF would need
            // the checksum 0xF7, not 0xFF, so an erased slot can't pass for a stored one.
            EXPECT_EQ(uitest::Text(fresh, IDC_REG_DIVIDER_N), "5");
        });
        EXPECT_EQ(seams.messages, std::vector<QString>{c.message});
        std::vector<Sent> expected;
        AddRead(expected, 0xA0, 0x83, c.address, 9);
        AddRead(expected, kChip, 0x82, 0x80);
        EXPECT_EQ(Requests(board()), expected);
        EXPECT_EQ(CurrentImage(), image);
        EXPECT_EQ(board().registers(), chipBefore);
        EXPECT_FALSE(EepromWindow::IsOpen());
        EXPECT_EQ(g_chipAddress, static_cast<std::uint32_t>(kChip));
        EXPECT_EQ(g_busMode, kModeChipFast);
    }
}

// The slot read fails at one of its bytes: the page shows the image it had, typed values
// discarded, and neither the image nor the chip changes.
TEST_F(RegistersPageTest, LoadFailingPartWayLeavesImageAndChipUntouched) {
    // The record is valid: 8 x 0x3C is 0x1E0, less 1 gives 0xDF. The injected failure is therefore
    // the only thing that can keep it out of the image.
    std::vector<std::uint8_t> record(8, 0x3C);
    record.push_back(0xDF);
    board().setEeprom(0xA100, record);
    const Image image = {0x00, 0x04, 0x22, 0x00, 0x22, 0xFF, 0xF0, 0x85};
    board().setRegisters(image);
    // The first byte, two later ones and the ninth, the checksum. Even with all eight registers
    // read, a record without its checksum must not be used.
    for (int k : {1, 4, 8, 9}) {
        SCOPED_TRACE(k);
        SetImage(image);
        const Image chipBefore = board().registers();
        board().clearLog();
        COrvaneRegisters fresh;
        uitest::RunInSheet({&fresh}, [&](CPropertySheet&) {
            uitest::TypeText(fresh, IDC_REG_DIVIDER_N, "9");
            // Set right before the click so that k counts from the load's own first request.
            board().failRequest(k);
            uitest::Click(fresh, IDC_LOAD_CFG2);
            // 5 and 4 come from the old image. Had the slot got through, its 0x3C bytes would show
            // 12 and 28.
            EXPECT_EQ(uitest::Text(fresh, IDC_REG_DIVIDER_N), "5");
            EXPECT_EQ(uitest::Text(fresh, IDC_REG_PHASE_SELECT_P1), "4");
        });
        EXPECT_EQ(CurrentImage(), image);
        EXPECT_EQ(board().registers(), chipBefore);
        EXPECT_EQ(Writes(board()), 0);
        EXPECT_EQ(g_chipAddress, static_cast<std::uint32_t>(kChip));
        EXPECT_EQ(g_busMode, kModeChipFast);
        EXPECT_FALSE(EepromWindow::IsOpen());
    }
    // Unlike a bad checksum, a read that breaks off is not reported with a message.
    EXPECT_TRUE(seams.messages.empty());
}

// With the bridge closed, the load still refills the controls: Divider N returns to the 2 of R7 =
// 0x12. The address in g_chipAddress must survive too, although no EEPROM access succeeded.
TEST_F(RegistersPageTest, LoadWithNoBridgeRefreshesFromTheUnchangedImage) {
    const Image image = {0, 0, 0, 0, 0, 0, 0, 0x12};
    SetImage(image);
    InSheet([&](CPropertySheet&) {
        Pyxa_CloseUsbDevice();
        uitest::TypeText(page, IDC_REG_DIVIDER_N, "8");
        uitest::Click(page, IDC_LOAD_CFG1);
        EXPECT_EQ(Text(IDC_REG_DIVIDER_N), "2");
    });
    EXPECT_EQ(CurrentImage(), image);
    EXPECT_TRUE(seams.messages.empty());
    EXPECT_EQ(g_chipAddress, static_cast<std::uint32_t>(kChip));
}

// The slots outlive the program and the board: a new board on the same EEPROM file powers up
// from CFG1 (so the board's loader accepts the checksum) and loads CFG2 back through the page.
TEST(RegistersSlotsPersist, AcrossARestartOfTheBoard) {
    // Both boards share the EEPROM file in this directory, so it has to outlive the two blocks
    // below.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    boardsim::BoardOptions options;
    options.eepromFile = dir.filePath("eeprom.bin").toStdString();
    const Image cfg1 = {0x00, 0x21, 0x32, 0x03, 0x24, 0x85, 0x16, 0x97};
    const Image cfg2 = {0x00, 0x05, 0x14, 0x06, 0x15, 0xC0, 0x31, 0x23};
    uitest::SeamRecorder seams;
    // Does by hand what a connection needs: open the bridge, then set the globals and the library
    // to the same address and mode. The caller owns the board and must close the library before
    // letting it go.
    auto startBoard = [&] {
        auto sim = std::make_unique<testsupport::SimBoard>(options);
        EXPECT_EQ(Pyxa_OpenUsbDevice(), 0);
        g_fastClock = 1;
        g_busMode = kModeChipFast;
        g_chipAddress = sim->board().chipAddress();
        Pyxa_SetI2CDeviceAddress(static_cast<int>(g_chipAddress), g_busMode);
        return sim;
    };
    {
        auto sim = startBoard();
        COrvaneRegisters page;
        uitest::RunInSheet({&page}, [&](CPropertySheet&) {
            SetImage(cfg1);
            // The sheet is already open, so the controls still show the previous image. Without
            // this refill the save would encode those old values over the image just set.
            page.OnSetActive();
            uitest::Click(page, IDC_SAVE_CFG1);
            SetImage(cfg2);
            page.OnSetActive();
            uitest::Click(page, IDC_SAVE_CFG2);
        });
        Pyxa_CloseUsbDevice();
        // The slots must be in the file before this board is destroyed, as the next one starts
        // from it.
        EXPECT_TRUE(sim->board().flushEeprom());
    }
    // Clears what the first run left in memory, so the later match with cfg2 can only come from
    // the slot.
    SetImage({});
    {
        auto sim = startBoard();
        const Image powerUp = sim->board().registers();
        // Checked before the page does anything: cfg1 got here through the board's own power-up.
        // The two configurations differ in every byte from R1 to R7, so they can't be mistaken for
        // each other.
        EXPECT_TRUE(std::equal(powerUp.begin() + 1, powerUp.end(), cfg1.begin() + 1));
        COrvaneRegisters page;
        uitest::RunInSheet({&page}, [&](CPropertySheet&) {
            uitest::Click(page, IDC_LOAD_CFG2);
            EXPECT_EQ(uitest::Text(page, IDC_REG_DIVIDER_M), "2");
        });
        EXPECT_EQ(CurrentImage(), cfg2);
        const Image chip = sim->board().registers();
        EXPECT_TRUE(std::equal(chip.begin() + 1, chip.end(), cfg2.begin() + 1));
        Pyxa_CloseUsbDevice();
    }
    EXPECT_TRUE(seams.messages.empty());
}

} // namespace
