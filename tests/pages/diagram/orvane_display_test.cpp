// SPDX-License-Identifier: MIT
// What a tick shows for known register images and typed input frequencies.
#include <QLocale>
#include <clocale>

#include "model/bus_addressing.h"
#include "resources/orvane_ids.h"
#include "tests/pages/diagram/diagram_fixture.h"
#include "tests/support/ui/ui.h"

namespace diagramtest {
namespace {

using Image = std::array<std::uint8_t, 8>;

// One register image and one typed input, with the texts a single tick must then show. The table
// pins an order of precedence for P0 and P1: bypass repeats the Out10 text, even with the enable
// bit clear (R4 0x10) or a code that has no divisor (R2 0x3F); then a clear enable bit gives
// "disabled", even over such a code (R2 0x0F); then a missing N or output divisor gives "invalid";
// otherwise the value is input x N / M / P.
struct FrequencyCase {
    const char* name;
    Image regs;
    // The leading number is what counts: blanks before it and text after it are ignored, an
    // exponent is accepted ("1e2" is 100), and text without a number reads as 0.
    const char* input;
    const char* out10;
    // R4 sets P0 and R2 sets P1. In "computed", R7 0x05 gives M = 1 and N = 10, and R4 0x22 is
    // enabled with code 2, a divisor of 4, so P0 shows 100 x 10 / 1 / 4 = 250.000.
    const char* outP0;
    const char* outP1;
    // The captions come from the divider codes alone, so a bypassed or disabled output still shows
    // its divisor, or "invalid" for a code without one.
    const char* captionM;
    const char* captionN;
    const char* captionP0;
    const char* captionP1;
};

// R2/R4: bit 5 enable, bit 4 bypass, bits 3:0 divider code. R7: bits 5:4 M, bits 3:0 N.
const FrequencyCase kFrequencyCases[] = {
    {"computed",
     {0, 0, 0x20, 0, 0x22, 0, 0, 0x05},
     "100",
     "100.000",
     "250.000",
     "1000.000",
     "Divider\nM=1",
     "Divider\nN=10",
     "Divider\nP0=4",
     "Divider\nP1=1"},
    {"m_and_n",
     {0, 0, 0x20, 0, 0x20, 0, 0, 0x13},
     "100",
     "100.000",
     "200.000",
     "200.000",
     "Divider\nM=2",
     "Divider\nN=4",
     "Divider\nP0=1",
     "Divider\nP1=1"},
    {"largest_divisors",
     {0, 0, 0x2A, 0, 0x2A, 0, 0, 0xB9},
     "10",
     "10.000",
     "0.625",
     "0.625",
     "Divider\nM=8",
     "Divider\nN=40",
     "Divider\nP0=80",
     "Divider\nP1=80"},
    {"bypass_beats_disabled",
     {0, 0, 0x00, 0, 0x10, 0, 0, 0x05},
     "12.5MHz",
     "12.500",
     "12.500",
     "disabled",
     "Divider\nM=1",
     "Divider\nN=10",
     "Divider\nP0=1",
     "Divider\nP1=1"},
    {"bypass_shows_the_text_of_out10",
     {0, 0, 0x3F, 0, 0x33, 0, 0, 0x3F},
     "  -5",
     "-5.000",
     "-5.000",
     "-5.000",
     "Divider\nM=8",
     "Divider\nN=invalid",
     "Divider\nP0=5",
     "Divider\nP1=invalid"},
    {"empty_input",
     {0, 0, 0x21, 0, 0x24, 0, 0, 0x00},
     "",
     "0.000",
     "0.000",
     "0.000",
     "Divider\nM=1",
     "Divider\nN=1",
     "Divider\nP0=8",
     "Divider\nP1=2"},
    {"text_without_a_number",
     {0, 0, 0x21, 0, 0x24, 0, 0, 0x00},
     "MHz",
     "0.000",
     "0.000",
     "0.000",
     "Divider\nM=1",
     "Divider\nN=1",
     "Divider\nP0=8",
     "Divider\nP1=2"},
    {"n_without_divisor",
     {0, 0, 0x20, 0, 0x10, 0, 0, 0x3A},
     "100",
     "100.000",
     "100.000",
     "invalid",
     "Divider\nM=8",
     "Divider\nN=invalid",
     "Divider\nP0=1",
     "Divider\nP1=1"},
    {"p0_without_divisor",
     {0, 0, 0x22, 0, 0x2B, 0, 0, 0x05},
     "1e2",
     "100.000",
     "invalid",
     "250.000",
     "Divider\nM=1",
     "Divider\nN=10",
     "Divider\nP0=invalid",
     "Divider\nP1=4"},
    {"p1_without_divisor_disabled",
     {0, 0, 0x0F, 0, 0x20, 0, 0, 0x05},
     "100",
     "100.000",
     "1000.000",
     "disabled",
     "Divider\nM=1",
     "Divider\nN=10",
     "Divider\nP0=1",
     "Divider\nP1=invalid"},
};

class DisplayTest : public DiagramTest {};

TEST_F(DisplayTest, FrequenciesAndCaptionsFollowTheImageAndTheInput) {
    StartBoard();
    InSheet([&] {
        for (const FrequencyCase& c : kFrequencyCases) {
            SCOPED_TRACE(c.name);
            // Registers and input text both have to be in place before the tick, because the
            // checks below read what that one tick leaves on the page.
            board().setRegisters(c.regs);
            uitest::SetText(page, IDC_FREQ_IN, c.input);
            page.Tick();
            EXPECT_EQ(Text(IDC_FREQ_OUT10), c.out10);
            EXPECT_EQ(Text(IDC_FREQ_OUT_P0), c.outP0);
            EXPECT_EQ(Text(IDC_FREQ_OUT_P1), c.outP1);
            EXPECT_EQ(Text(IDC_DIVIDER_M), c.captionM);
            EXPECT_EQ(Text(IDC_DIVIDER_N), c.captionN);
            EXPECT_EQ(Text(IDC_DIVIDER_P0), c.captionP0);
            EXPECT_EQ(Text(IDC_DIVIDER_P1), c.captionP1);
        }
    });
}

TEST_F(DisplayTest, OutputLampsAndLoopFilterFollowTheEnableBits) {
    const int outputIds[11] = {IDC_OUTPUT0_LED, IDC_OUTPUT1_LED, IDC_OUTPUT2_LED, IDC_OUTPUT3_LED,
                               IDC_OUTPUT4_LED, IDC_OUTPUT5_LED, IDC_OUTPUT6_LED, IDC_OUTPUT7_LED,
                               IDC_OUTPUT8_LED, IDC_OUTPUT9_LED, IDC_OUTPUT10_LED};
    // The high half of R6 enables outputs 0 to 3 and bits 6:0 of R5 enable outputs 4 to 10. Bit 7
    // of R5 and the low half of R6 light no lamp; bit 0 of R6 selects the external filter.
    struct Case {
        std::uint8_t r5, r6;
        unsigned litMask; // bit i = output i
        const char* filter;
    };
    // In the last case R5 0x41 has two bits set, for outputs 4 and 10, and R6 0x90 has two, for
    // outputs 0 and 3: the mask is 0x010 + 0x400 + 0x001 + 0x008 = 0x419. Bit 0 of R6 is clear,
    // hence the internal filter.
    const Case cases[] = {
        {0x00, 0xF0, 0x00F, "Using Internal filter"},
        {0x7F, 0x01, 0x7F0, "Using External filter"},
        {0x80, 0x0F, 0x000, "Using External filter"},
        {0x41, 0x90, 0x419, "Using Internal filter"},
    };
    StartBoard();
    InSheet([&] {
        for (const Case& c : cases) {
            // The casts make the trace print numbers; a std::uint8_t would be streamed as a
            // character.
            SCOPED_TRACE(testing::Message() << "R5 " << int(c.r5) << " R6 " << int(c.r6));
            // Starting from the board's present image leaves the other registers as they were, so
            // only R5 and R6 vary between cases.
            Image regs = board().registers();
            regs[5] = c.r5;
            regs[6] = c.r6;
            board().setRegisters(regs);
            page.Tick();
            for (int i = 0; i < 11; ++i)
                EXPECT_EQ(Led(outputIds[i]).IsOn(), ((c.litMask >> i) & 1) != 0) << "output " << i;
            EXPECT_EQ(Text(IDC_LOOP_FILTER_TEXT), c.filter);
        }
        // The lamp texts are the output numbers and do not depend on the registers, so one check
        // after the last case is enough.
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(Led(outputIds[i]).m_text, QString::number(i));
    });
}

TEST_F(DisplayTest, InductorTextComesFromTheColumnOfTheRevision) {
    // The same code reads differently by revision: code 4 is "Copper inductor A" on revision 0 but
    // "Copper inductor 4" on revision 1, and code 6 is reserved only on the former. Revision 2
    // goes with revision 0, so the flag means exactly revision 1, not 1 and later.
    struct Case {
        int revision;
        std::uint8_t inductor;
        const char* text;
        int revisionOne;
    };
    const Case cases[] = {
        {0, 4, "Copper inductor A L=5.30nH", 0},      {0, 6, "Reserved", 0},
        {2, 3, "Aluminum inductor C L=4.77nH", 0},    {1, 4, "Copper inductor 4 2.30~2.51 Ghz", 1},
        {1, 6, "Copper inductor 6 2.30~2.51 Ghz", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "revision " << c.revision << " code " << c.inductor);
        boardsim::BoardOptions options;
        options.revision = c.revision;
        StartBoard(options);
        // The revision is fixed when the board starts, so each case gets its own board and its own
        // page rather than the fixture's.
        TickablePage fresh;
        uitest::RunInSheet({&fresh}, [&](CPropertySheet&) {
            Image regs = board().registers();
            regs[0] = c.inductor;
            board().setRegisters(regs);
            fresh.Tick();
            EXPECT_EQ(uitest::Text(fresh, IDC_INDUCTOR_TEXT), c.text);
            EXPECT_EQ(g_revisionOne, c.revisionOne);
        });
        // Ends this case's board before the next StartBoard. The framework calls TearDown once
        // more after the test body, so it has to bear being run twice.
        TearDown();
    }
}

// The line under the figure says when the chip's setting cannot lock: the VCO (2 x Fin x N / M)
// outside the range of the chip's inductor. Gone as soon as it holds, and never without an
// input frequency, with the PLL off, or while the chip does not answer.
TEST_F(DisplayTest, VcoWarningShowsWhileTheSettingCannotLock) {
    // The cases share one page and run in order, so they also cover the warning going away and
    // returning. With M = 1 and N = 10 the VCO is 20 times the input: 125.5 MHz gives 2510 MHz,
    // exactly the upper limit, which still counts as inside. With M = 2, 250 MHz gives 2 x 250 x
    // 10 / 2 = 2500 MHz.
    struct Case {
        const char* what;
        std::uint8_t r0, r7;
        const char* input;
        const char* warning; // nullptr: hidden
    };
    // R7 0x85: PLL on, M = 1, N = 10; 0x95: M = 2.
    const Case cases[] = {
        {"100 MHz: VCO 2000 MHz", 0x00, 0x85, "100",
         "VCO 2.000 GHz is outside 2.30\u20132.51 GHz of Aluminum inductor A"},
        {"125 MHz: VCO 2500 MHz, inside", 0x00, 0x85, "125", nullptr},
        {"the high edge is inside", 0x00, 0x85, "125.5", nullptr},
        {"inductor 5's 2.55~2.76", 0x05, 0x85, "125",
         "VCO 2.500 GHz is outside 2.55\u20132.76 GHz of Copper inductor B"},
        {"M = 2 halves it", 0x03, 0x95, "250", nullptr},
        {"nothing typed", 0x00, 0x85, "", nullptr},
        {"no number typed", 0x00, 0x85, "abc", nullptr},
        {"PLL off", 0x00, 0x05, "100", nullptr},
        {"a reserved inductor has no range", 0x02, 0x85, "100", nullptr},
        {"again outside", 0x00, 0x85, "100",
         "VCO 2.000 GHz is outside 2.30\u20132.51 GHz of Aluminum inductor A"},
    };
    StartBoard();
    InSheet([&] {
        // No tick has run yet, so the warning must start out hidden.
        EXPECT_FALSE(Shown(IDC_VCO_WARNING));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Image regs = board().registers();
            regs[0] = c.r0;
            regs[7] = c.r7;
            board().setRegisters(regs);
            uitest::SetText(page, IDC_FREQ_IN, c.input);
            page.Tick();
            EXPECT_EQ(Shown(IDC_VCO_WARNING), c.warning != nullptr);
            if (c.warning) {
                // The expected text contains an en dash, so it is decoded as UTF-8 before the
                // comparison.
                EXPECT_EQ(Text(IDC_VCO_WARNING), QString::fromUtf8(c.warning));
            }
            // Comparing addresses picks out the first case, which works because c is a reference
            // into the array; a copy would never match.
            if (&c == &cases[0]) {
                EXPECT_FALSE(
                    uitest::SaveScreenshot(*page.GetSafeHwnd()->window(), "diagram_vco_warning")
                        .isEmpty());
            }
        }
        // A tick that cannot read the chip knows no setting.
        board().setChipNack(true);
        // The last case left the warning showing, so this tick has to take it down; after a hidden
        // case the check would prove nothing.
        page.Tick();
        EXPECT_FALSE(Shown(IDC_VCO_WARNING));
        // The failed read must also pass without a message being recorded.
        EXPECT_TRUE(seams.messages.empty());
    });
}

TEST_F(DisplayTest, RevisionFlagKeepsItsValueWhileTicksFail) {
    boardsim::BoardOptions options;
    options.revision = 1;
    StartBoard(options);
    InSheet([&] {
        page.Tick();
        // An assertion, since the check after the failed tick means nothing unless a good tick has
        // set the flag first.
        ASSERT_EQ(g_revisionOne, 1);
        board().setChipNack(true);
        page.Tick();
        EXPECT_EQ(g_revisionOne, 1);
    });
}

// Numbers are read and shown the C way whatever the user's locale says.
TEST_F(DisplayTest, GermanLocaleReadsAndShowsPointDecimals) {
    // Both locales are switched: this one governs the C library's number functions, the next line
    // Qt's default. If the locale is not installed, setlocale returns null and changes nothing,
    // and the test stops here.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the German locale is missing";
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    StartBoard();
    InSheet([&] {
        board().setRegisters({0, 0, 0x20, 0, 0x22, 0, 0, 0x05});
        uitest::SetText(page, IDC_FREQ_IN, "12.5");
        page.Tick();
        EXPECT_EQ(Text(IDC_FREQ_OUT10), "12.500");
        EXPECT_EQ(Text(IDC_FREQ_OUT_P0), "31.250");
        EXPECT_EQ(Text(IDC_FREQ_OUT_P1), "125.000");
        // The comma is no decimal point here, so reading stops at it and leaves 12, not 12.5.
        uitest::SetText(page, IDC_FREQ_IN, "12,5");
        page.Tick();
        EXPECT_EQ(Text(IDC_FREQ_OUT10), "12.000");
    });
    // Both settings are process-wide and would otherwise carry over into the tests that run
    // afterwards.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
}

} // namespace
} // namespace diagramtest
