// SPDX-License-Identifier: MIT
// The page's start, its switch pictures, the Force PLL Lock box and the sheet's OK.
#include <pyxalink/pyxalink.h>

#include <QEvent>
#include <QImage>
#include <QWidget>

#include "model/register_image.h"
#include "resources/orvane_ids.h"
#include "tests/pages/diagram/diagram_fixture.h"
#include "tests/support/ui/paint_counter.h"
#include "tests/support/ui/ui.h"

namespace diagramtest {
namespace {

using ::testing::ElementsAre;

// Narrows the decoded log to codes 0x96 and 0x97, the reads and writes of the board's ports, in
// the order they were sent. Register traffic with the chip (0x92 and 0x93) drops out, so a test
// can count port steps alone.
std::vector<Req> PortRequests(const std::vector<boardsim::LogEntry>& log) {
    std::vector<Req> out;
    for (const Req& r : Requests(log))
        if (r.code == 0x96 || r.code == 0x97)
            out.push_back(r);
    return out;
}

class ControlsTest : public DiagramTest {};

// The page takes its switch pictures from the port when it starts, so each case needs its own
// board and a fresh page. The last row has both switches on at the board yet expects both pictures
// off: an unreadable port counts as off.
TEST_F(ControlsTest, StartShowsTheSwitchesAsThePortSaysAndConfiguresTheLamps) {
    struct Case {
        const char* name;
        bool powered, i2cClosed, portFails;
        bool powerShownOn, i2cShownOn;
    };
    const Case cases[] = {
        {"both_on", true, true, false, true, true},
        {"both_off", false, false, false, false, false},
        {"power_on_i2c_open", true, false, false, true, false},
        {"port_unreadable", true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boardsim::BoardOptions options;
        options.powered = c.powered;
        options.i2cClosed = c.i2cClosed;
        StartBoard(options);
        // The count starts at this call, so it has to come after StartBoard and before the sheet
        // opens for the page's first request to be the one that fails.
        if (c.portFails)
            board().failRequest(1);
        TickablePage fresh;
        uitest::RunInSheet({&fresh}, [&](CPropertySheet&) {
            // A switch is a pair of pictures of which exactly one may show, so both are checked; a
            // page showing both or neither would pass half of these lines.
            EXPECT_EQ(uitest::IsShown(fresh, IDC_POWER_ON), c.powerShownOn);
            EXPECT_EQ(uitest::IsShown(fresh, IDC_POWER_OFF), !c.powerShownOn);
            EXPECT_EQ(uitest::IsShown(fresh, IDC_I2C_ON), c.i2cShownOn);
            EXPECT_EQ(uitest::IsShown(fresh, IDC_I2C_OFF), !c.i2cShownOn);
        });
        // Ends this case's board before the next StartBoard. GoogleTest calls TearDown once more
        // after the body, so it has to stand being called twice.
        TearDown();
    }
}

TEST_F(ControlsTest, BeforeTheFirstTickTextsAreEmptyAndCaptionsAsDrawn) {
    StartBoard();
    InSheet([&] {
        EXPECT_EQ(Text(IDC_INDUCTOR_TEXT), "");
        EXPECT_EQ(Text(IDC_CHIP_PART_TEXT), "");
        EXPECT_EQ(Text(IDC_LOOP_FILTER_TEXT), "");
        // Captions have three forms: a line break and no value before any tick, as here; the value
        // added once a tick has read the chip; and "Divider P1" with a space after a tick that
        // failed.
        EXPECT_EQ(Text(IDC_DIVIDER_P1), "Divider\nP1");
        for (int id : {IDC_USB_ERROR_LED, IDC_I2C_ERROR_LED}) {
            EXPECT_EQ(Led(id).Colour(), LED_RED);
            EXPECT_FALSE(Led(id).IsOn());
        }
        for (int id : {IDC_PLL_LOCK_LED, IDC_OUTPUT0_LED, IDC_OUTPUT10_LED}) {
            EXPECT_EQ(Led(id).Colour(), LED_GREEN);
            EXPECT_EQ(Led(id).Shape(), LED_ROUND);
        }
        EXPECT_EQ(Led(IDC_PLL_LOCK_LED).m_text, "");
    });
}

// A click on the visible picture turns its switch the other way: the page reads port 0, changes
// bits in that byte and writes it back, so the other bits keep their state. Bit 0x40 set means the
// I2C switch is closed, bit 0x02 set means power is off.
TEST_F(ControlsTest, I2cAndPowerOffClicksWriteOnlyTheirBits) {
    StartBoard();
    InSheet([&] {
        board().clearLog();
        uitest::Click(page, IDC_I2C_ON);
        EXPECT_TRUE(Shown(IDC_I2C_OFF));
        EXPECT_FALSE(Shown(IDC_I2C_ON));
        EXPECT_FALSE(board().i2cClosed());

        uitest::Click(page, IDC_I2C_OFF);
        EXPECT_TRUE(Shown(IDC_I2C_ON));
        EXPECT_TRUE(board().i2cClosed());

        uitest::Click(page, IDC_POWER_ON);
        EXPECT_TRUE(Shown(IDC_POWER_OFF));
        EXPECT_TRUE(Shown(IDC_I2C_ON)); // the I2C picture stays
        EXPECT_FALSE(board().powered());

        const std::vector<boardsim::LogEntry> log = board().log();
        ASSERT_EQ(log.size(), 6u);
        // Entries alternate read and write, so the reads are 0, 2 and 4. If they answer 0x5C, 0x1C
        // and 0x5C, the writes are 0x1C, 0x5C and 0x5E; the last sets 0x02 and leaves 0x40 alone,
        // which is why the I2C switch stays closed.
        const int a = log[0].reply.at(0);
        const int b = log[2].reply.at(0);
        const int c = log[4].reply.at(0);
        EXPECT_THAT(Requests(log),
                    ElementsAre(Req{0x96, 0, 0}, Req{0x97, a & ~0x40, 0}, Req{0x96, 0, 0},
                                Req{0x97, b | 0x5C, 0}, Req{0x96, 0, 0}, Req{0x97, c | 0x1E, 0}));
        EXPECT_TRUE(seams.sleeps.empty());
    });
}

// Without the byte from port 0 there is nothing to change and write back, so the click ends after
// one failed read, with no retry. The picture follows the click, not the port.
TEST_F(ControlsTest, SwitchClickWithAnUnreadablePortWritesNothing) {
    StartBoard();
    InSheet([&] {
        board().clearLog();
        board().failRequest(1);
        uitest::Click(page, IDC_I2C_ON);
        EXPECT_TRUE(Shown(IDC_I2C_OFF));
        EXPECT_THAT(Requests(board().log()), ElementsAre(Req{0x96, 0, 0}));
        EXPECT_TRUE(board().i2cClosed());
    });
}

// Power and the I2C switch both start off, so this one click has to do everything up to naming the
// part. The rows mix revisions and parts to show that the name follows the part fitted, whatever
// the revision.
TEST_F(ControlsTest, PowerOnClickRepaintsThenPowersUpAndIdentifiesThePart) {
    struct Case {
        int revision;
        boardsim::Part part;
        const char* text;
    };
    const Case cases[] = {
        {1, boardsim::Part::QLK4402, "QLK4402"}, {1, boardsim::Part::QLK2280, "QLK2280"},
        {0, boardsim::Part::QLK2280, "QLK2280"}, {0, boardsim::Part::QLK4402, "QLK4402"},
        {3, boardsim::Part::QLK2280, "QLK2280"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "revision " << c.revision << " " << c.text);
        boardsim::BoardOptions options;
        options.revision = c.revision;
        options.part = c.part;
        options.powered = false;
        options.i2cClosed = false;
        StartBoard(options);
        TickablePage fresh;
        uitest::RunInSheet({&fresh}, [&](CPropertySheet&) {
            // Let the sheet be exposed first, as it is long before a user can click.
            uitest::PumpEvents(50);
            // IDC_POWER_ON is still hidden here, so the count starts before the click makes it
            // visible.
            uitest::PaintCounter counter(uitest::Control(fresh, IDC_POWER_ON));
            bool movedBeforeWaits = false;
            std::vector<int> sleeps;
            // Replaces the real wait and looks at the page at the first one. A picture painted
            // only after the waits would leave the flag false. The function refers to locals of
            // this lambda, so nothing may sleep through it once the lambda has returned.
            CurrentSeams().sleep = [&](int ms) {
                if (sleeps.empty())
                    movedBeforeWaits = uitest::IsShown(fresh, IDC_POWER_ON) && counter.paints > 0;
                sleeps.push_back(ms);
            };
            board().clearLog();
            uitest::Click(fresh, IDC_POWER_OFF);

            EXPECT_TRUE(movedBeforeWaits);
            EXPECT_THAT(sleeps, ElementsAre(125, 125, 125));
            EXPECT_TRUE(board().powered());
            EXPECT_TRUE(board().i2cClosed());
            EXPECT_TRUE(uitest::IsShown(fresh, IDC_POWER_ON));
            EXPECT_FALSE(uitest::IsShown(fresh, IDC_POWER_OFF));
            EXPECT_TRUE(uitest::IsShown(fresh, IDC_I2C_ON));
            EXPECT_FALSE(uitest::IsShown(fresh, IDC_I2C_OFF));
            EXPECT_EQ(uitest::Text(fresh, IDC_CHIP_PART_TEXT), c.text);
            // Tick has not been called yet, so the eight bytes must match the chip's after the
            // click alone.
            EXPECT_EQ(std::memcmp(RegisterImage, board().registers().data(), 8), 0);

            // Ticks keep the part; only this click identifies it.
            fresh.Tick();
            EXPECT_EQ(uitest::Text(fresh, IDC_CHIP_PART_TEXT), c.text);
        });
        TearDown();
    }
}

// Request 1 is the first read, request 2 the write that clears 0x02, and request 3 fails. No port
// write follows the failed read, yet all three waits still run.
TEST_F(ControlsTest, PowerUpStepWithAnUnreadablePortWritesNothingButStillWaits) {
    boardsim::BoardOptions options;
    options.powered = false;
    StartBoard(options);
    InSheet([&] {
        board().clearLog();
        board().failRequest(3); // the second read of port 0
        uitest::Click(page, IDC_POWER_OFF);
        const std::vector<Req> ports = PortRequests(board().log());
        ASSERT_EQ(ports.size(), 3u);
        EXPECT_EQ(ports[0], (Req{0x96, 0, 0}));
        EXPECT_EQ(ports[1].code, 0x97);
        EXPECT_EQ(ports[1].value & 0x02, 0);
        EXPECT_EQ(ports[2], (Req{0x96, 0, 0}));
        EXPECT_THAT(seams.sleeps, ElementsAre(125, 125, 125));
    });
}

TEST_F(ControlsTest, PowerOnClickWithTheChipSilentShowsOnAndSaysNothing) {
    boardsim::BoardOptions options;
    options.powered = false;
    StartBoard(options);
    InSheet([&] {
        // Only the chip stops answering; the ports still do, so the switches can be set. The part
        // text stays empty, where a failed tick would set it to three blanks.
        board().setChipNack(true);
        uitest::Click(page, IDC_POWER_OFF);
        EXPECT_TRUE(Shown(IDC_POWER_ON));
        EXPECT_TRUE(Shown(IDC_I2C_ON));
        EXPECT_EQ(Text(IDC_CHIP_PART_TEXT), "");
        EXPECT_TRUE(seams.messages.empty());
    });
}

TEST_F(ControlsTest, ForcePllLockWritesTheWholeImageWithBit5OfR3) {
    StartBoard();
    InSheet([&] {
        // Fills RegisterImage from the chip first, because the click edits that image and writes
        // all of it.
        page.Tick();
        std::array<std::uint8_t, 8> expected = board().registers();
        board().clearLog();
        uitest::Click(page, IDC_FORCE_PLL_LOCK);
        expected[3] |= 0x20;
        std::vector<Req> writes;
        // The value carries the chip address 0xD0 in its high byte and the data in its low byte;
        // the index is 0x80 plus the register number. An R3 of 0x01 goes out as 0xD021 at 0x83.
        // Comparing whole lists also rules out a read before the writes.
        for (int i = 0; i < 8; ++i)
            writes.push_back({0x93, 0xD000 | expected[static_cast<std::size_t>(i)], 0x80 + i});
        EXPECT_EQ(Requests(board().log()), writes);
        EXPECT_EQ(board().registers()[3] & 0x20, 0x20);

        uitest::Click(page, IDC_FORCE_PLL_LOCK);
        EXPECT_EQ(board().registers()[3] & 0x20, 0);
        EXPECT_EQ(board().registers()[7], expected[7]);
        EXPECT_TRUE(seams.messages.empty());
    });
}

TEST_F(ControlsTest, ForcePllLockFailingWriteSaysSo) {
    StartBoard();
    InSheet([&] {
        page.Tick();
        // Comes after the tick, so the image is already filled and only the write fails.
        board().setChipNack(true);
        uitest::Click(page, IDC_FORCE_PLL_LOCK);
        EXPECT_THAT(seams.messages, ElementsAre("Error writting settings to the Orvane IC!"));
        // The edit stays in the image until the next good read.
        EXPECT_EQ(RegisterImage[3] & 0x20, 0x20);
    });
}

TEST_F(ControlsTest, OkAndEnterLeaveTheSheetOpen) {
    StartBoard();
    uitest::RunInSheet({&page}, [&](CPropertySheet& sheet) {
        uitest::Click(sheet, IDOK);
        EXPECT_TRUE(sheet.GetSafeHwnd()->isVisible());
        uitest::TypeText(page, IDC_FREQ_IN, "25");
        // Return is tried with the focus in the input box, where a user who has just typed a
        // frequency would press it.
        page.GetDlgItem(IDC_FREQ_IN)->SetFocus();
        uitest::PressKey(sheet, Qt::Key_Return);
        EXPECT_TRUE(sheet.GetSafeHwnd()->isVisible());
        EXPECT_EQ(Text(IDC_FREQ_IN), "25");
    });
}

TEST_F(ControlsTest, ScreenshotOfThePageWithLiveData) {
    StartBoard();
    uitest::RunInSheet({&page}, [&](CPropertySheet& sheet) {
        uitest::TypeText(page, IDC_FREQ_IN, "156.25");
        page.Tick();
        uitest::PumpEvents(50);
        const QString path = uitest::SaveScreenshot(*sheet.GetSafeHwnd(), "diagram_page");
        ASSERT_FALSE(path.isEmpty());
        const QImage shot(path);
        ASSERT_FALSE(shot.isNull());
        // The lamps are drawn over the diagram: the PLL is locked, so its lamp is bright green.
        QWidget* lamp = uitest::Control(page, IDC_PLL_LOCK_LED);
        // The shot covers the whole sheet, so the lamp's centre is converted to the sheet's
        // coordinates; this needs one image pixel per widget unit. The lock lamp has no text that
        // could cover its centre.
        const QPoint centre = lamp->mapTo(sheet.GetSafeHwnd(), lamp->rect().center());
        EXPECT_EQ(shot.pixelColor(centre).green(), 250);
    });
}

} // namespace
} // namespace diagramtest
