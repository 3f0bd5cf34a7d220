// SPDX-License-Identifier: MIT
// The I2C diagnostic page against the simulated board, and the hexadecimal fields of both
// diagnostic pages.
#include "pages/diagnostics/eeprom_diag_page.h"
#include "pages/diagnostics/i2c_diag_page.h"
#include "resources/eeprom_diag_ids.h"
#include "resources/i2c_diag_ids.h"
#include "tests/pages/diagnostics/diag_fixture.h"
#include "tests/support/ui/ui.h"

#include <array>
#include <cctype>
#include <optional>
#include <string>

namespace {

using namespace diagtest;
using uitest::Click;
using uitest::RunInSheet;
using uitest::SetText;
using uitest::Text;

// The position in this array is also the register offset: the field at index i is sent to and read
// from sub-address 0x80 + i, so the order must stay as it is.
constexpr int kByteIds[] = {IDC_BYTE0, IDC_BYTE1, IDC_BYTE2, IDC_BYTE3,
                            IDC_BYTE4, IDC_BYTE5, IDC_BYTE6, IDC_BYTE7};
// Seven fields cover eight registers because neighbouring words overlap: word i takes R[i] and
// R[i+1], and the last one takes R6 and R7.
constexpr int kWordIds[] = {IDC_WORD0, IDC_WORD1, IDC_WORD2, IDC_WORD3,
                            IDC_WORD4, IDC_WORD5, IDC_WORD6};

// Pads to two digits, so 5 gives "05". A value above 0xFF would give more than two, so callers
// pass single bytes.
QString Hex2(int v) {
    return QString::asprintf("%02X", v);
}

class I2cDiagTest : public DiagPageTest {
protected:
    void Run(const std::function<void()>& body) {
        RunInSheet({&page}, [&](CPropertySheet&) { body(); });
    }
    I2cDiag page;
};

TEST_F(I2cDiagTest, StartsEmptyWithTheFastClockWhateverTheGlobalHolds) {
    // Set before the page is shown, so the checks below can tell the page's own default from the
    // global: the 400 kHz radio is on although the global says slow.
    g_fastClock = 0;
    Run([&] {
        for (int id : kByteIds) {
            EXPECT_EQ(Text(page, id), "") << id;
        }
        for (int id : kWordIds) {
            EXPECT_EQ(Text(page, id), "") << id;
        }
        EXPECT_TRUE(uitest::IsChecked(page, IDC_CLOCK_400KHZ));
        EXPECT_FALSE(uitest::IsChecked(page, IDC_CLOCK_100KHZ));
    });
    EXPECT_EQ(g_fastClock, 0) << "showing the page chooses nothing";
    EXPECT_TRUE(SentRequests(board()).empty());
}

TEST_F(I2cDiagTest, BytesGoToTheChipAndComeBackAsTwoUpperCaseDigits) {
    // Covers one digit, lower case and mixed letters and digits. "5" must arrive as 0x05, and "e3"
    // comes back later as "E3".
    const char* typed[] = {"5", "21", "35", "e3", "3f", "FF", "f0", "8a"};
    Run([&] {
        for (int i = 0; i < 8; ++i) {
            SetText(page, kByteIds[i], typed[i]);
        }
        Click(page, IDC_WRITE_BYTES);
        std::vector<Sent> expected;
        const int values[] = {0x05, 0x21, 0x35, 0xE3, 0x3F, 0xFF, 0xF0, 0x8A};
        for (int i = 0; i < 8; ++i) {
            expected.push_back(ByteWrite(kChip, values[i], 0x80 + i));
        }
        EXPECT_EQ(SentRequests(board()), expected);
        const std::array<std::uint8_t, 8> r = board().registers();
        // Only the low three bits of R0 are compared with what was typed. The read-back further
        // down therefore expects r[0] as the board holds it, not values[0].
        EXPECT_EQ(r[0] & 0x07, 0x05);
        for (int i = 1; i < 8; ++i) {
            EXPECT_EQ(r[i], values[i]) << "R" << i;
        }

        // Empty the fields first, otherwise text left from typing, such as "FF", would pass for a
        // value that was read.
        for (int id : kByteIds) {
            SetText(page, id, "");
        }
        // Without this the eight writes would still lead the log, and entry i would not be the
        // read of register i.
        board().clearLog();
        Click(page, IDC_READ_BYTES);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(Text(page, kByteIds[i]), Hex2(r[i])) << "Byte" << i;
            EXPECT_EQ(SentRequests(board())[i], ByteRead(kChip, kModeChipFast, 0x80 + i));
        }
        EXPECT_EQ(SentRequests(board()).size(), 8u);
    });
}

TEST_F(I2cDiagTest, WordsShowAndSendTheirTwoBytesExchanged) {
    board().setRegisters({0x00, 0x12, 0x34, 0x01, 0x00, 0x5C, 0xA7, 0x3E});
    Run([&] {
        Click(page, IDC_READ_WORDS);
        const std::array<std::uint8_t, 8> r = board().registers();
        // Word i is delivered as R[i] low, R[i+1] high, and shown high byte last.
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(Text(page, kWordIds[i]), Hex2(r[i]) + Hex2(r[i + 1])) << "Word" << i;
        }
        // Fixed texts check the byte order without relying on the loop's formula: R1 = 0x12 and R2
        // = 0x34 arrive as 0x3412 and show as "1234". Word3 also shows that zeros are kept on both
        // sides.
        EXPECT_EQ(Text(page, IDC_WORD1), "1234");
        EXPECT_EQ(Text(page, IDC_WORD3), "0100");

        const char* typed[] = {"1234", "5678", "9abc", "DEF0", "1", "100", "12345"};
        for (int i = 0; i < 7; ++i) {
            SetText(page, kWordIds[i], typed[i]);
        }
        board().clearLog();
        Click(page, IDC_WRITE_WORDS);
        // A 0x99 request has room only for the data and the sub-address, so one 0x9A carrying
        // device and mode goes first, making eight requests for seven words. "1" is 0x0001 and is
        // sent as 0x0100; "12345" loses its top digit, leaving 0x2345, sent as 0x4523.
        const std::vector<Sent> expected = {
            {0x9A, (kChip << 8) | kModeChipFast, 0},
            {0x99, 0x3412, 0x80},
            {0x99, 0x7856, 0x81},
            {0x99, 0xBC9A, 0x82},
            {0x99, 0xF0DE, 0x83},
            {0x99, 0x0100, 0x84},
            {0x99, 0x0001, 0x85},
            {0x99, 0x4523, 0x86},
        };
        EXPECT_EQ(SentRequests(board()), expected);
    });
}

// Each operation reports its own failure and leaves every field as it was, also when part of a
// read had already arrived.
TEST_F(I2cDiagTest, FailedTransfersReportAndKeepTheFields) {
    struct Case {
        int button;
        // Counted from the failRequest call. For the byte read, 3 means two bytes had already
        // arrived; for the word write, 2 is the first data word after the 0x9A request.
        int failingRequest;
        const char* message;
    };
    const Case cases[] = {
        {IDC_READ_BYTES, 3, "Error Reading Orvane data bytes!"},
        {IDC_WRITE_BYTES, 1, "Error Writing Orvane data bytes!"},
        {IDC_READ_WORDS, 3, "Error Reading Orvane data words!"},
        {IDC_WRITE_WORDS, 2, "Error Writing Orvane data words!"},
    };
    board().setRegisters({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
    Run([&] {
        // No read can produce these texts, so a field that was touched would show it. The write
        // buttons still send something, because text without a hexadecimal number counts as 0 on
        // this page, and so they reach the failing request.
        for (int id : kByteIds) {
            SetText(page, id, "zz");
        }
        for (int id : kWordIds) {
            SetText(page, id, "zzzz");
        }
        for (const Case& c : cases) {
            seams.messages.clear();
            board().failRequest(c.failingRequest);
            Click(page, c.button);
            EXPECT_EQ(seams.messages, std::vector<QString>{c.message});
            for (int id : kByteIds) {
                EXPECT_EQ(Text(page, id), "zz") << c.message;
            }
            for (int id : kWordIds) {
                EXPECT_EQ(Text(page, id), "zzzz") << c.message;
            }
            // Disarm before the next case, so that a failure not yet used up cannot hit another
            // button's transfer.
            board().failRequest(0);
        }
    });
}

TEST_F(I2cDiagTest, ReadsWithoutABridgeReportTheFailure) {
    Pyxa_CloseUsbDevice();
    Run([&] {
        SetText(page, IDC_BYTE0, "12");
        Click(page, IDC_READ_BYTES);
        Click(page, IDC_READ_WORDS);
        EXPECT_EQ(Text(page, IDC_BYTE0), "12");
    });
    EXPECT_EQ(seams.messages, (std::vector<QString>{"Error Reading Orvane data bytes!",
                                                    "Error Reading Orvane data words!"}));
}

// The clock choice re-reads the straps and re-addresses the library on every click; the new
// mode shows in the next read the page makes.
TEST_F(I2cDiagTest, ClockChoiceRederivesTheChipAddressOnEveryClick) {
    // The top two bits of port 3 become the low bits of the address: 0x80 >> 6 is 2, giving 0xD2.
    // The later 0xC0 gives 3, hence 0xD3.
    board().setPortInputs(3, 0x80);
    // Index 0 is the first request of a click only if the log was cleared just before it. at()
    // throws on an empty log instead of reading past the end.
    const auto firstRead = [&] { return SentRequests(board()).at(0); };
    Run([&] {
        Click(page, IDC_CLOCK_100KHZ);
        EXPECT_EQ(g_fastClock, 0);
        EXPECT_EQ(g_chipAddress, 0xD2u);
        EXPECT_EQ(g_busMode, 0x02);
        EXPECT_EQ(SentRequests(board()), (std::vector<Sent>{{0x96, 0, 3}}))
            << "the port read only: the mode waits for the next read";
        board().clearLog();
        Click(page, IDC_READ_BYTES);
        EXPECT_EQ(firstRead(), ByteRead(0xD2, 0x02, 0x80));
        EXPECT_EQ(board().mode(), 0x02);

        Click(page, IDC_CLOCK_400KHZ);
        EXPECT_EQ(g_fastClock, 1);
        EXPECT_EQ(g_chipAddress, 0xD2u);
        EXPECT_EQ(g_busMode, 0x82);

        // The selected radio again, after the straps changed.
        board().setPortInputs(3, 0xC0);
        board().clearLog();
        Click(page, IDC_CLOCK_400KHZ);
        EXPECT_EQ(g_chipAddress, 0xD3u);
        EXPECT_EQ(g_busMode, 0x82);
        board().clearLog();
        Click(page, IDC_READ_WORDS);
        EXPECT_EQ(firstRead(), (Sent{0x9A, (0xD3 << 8) | 0x82, 0}));
        EXPECT_TRUE(seams.messages.empty());
    });
}

TEST_F(I2cDiagTest, ClockChoiceKeepsTheAddressWhenThePortCannotBeRead) {
    // These straps would give 0xD3, so an address still at 0xD0 shows that the failed port read
    // was not used. The clock and mode change all the same.
    board().setPortInputs(3, 0xC0);
    Run([&] {
        board().failRequest(1);
        Click(page, IDC_CLOCK_100KHZ);
        EXPECT_EQ(g_chipAddress, 0xD0u);
        EXPECT_EQ(g_fastClock, 0);
        EXPECT_EQ(g_busMode, 0x02);
        board().clearLog();
        Click(page, IDC_READ_BYTES);
        EXPECT_EQ(SentRequests(board()).at(0), ByteRead(0xD0, 0x02, 0x80));
    });
}

// What a typed field sends on both diagnostic pages: "%X" rules, upper bits dropped. Where no
// hexadecimal number starts the text, the I2C page sends 0 and the EEPROM page does nothing.
struct HexCase {
    const char* text;
    int byte;
    // The low 16 bits as typed, before the page exchanges the two bytes.
    int word;
    std::optional<int> eeprom; // address (16 bits); its low byte is the data byte
};

class HexFieldTest : public DiagPageTest, public ::testing::WithParamInterface<HexCase> {};

TEST_P(HexFieldTest, SendsWhatTheTextSays) {
    const HexCase& c = GetParam();
    I2cDiag i2c;
    EepromDiag eeprom;
    RunInSheet({&i2c, &eeprom}, [&](CPropertySheet& sheet) {
        for (int id : kByteIds) {
            SetText(i2c, id, "0");
        }
        SetText(i2c, IDC_BYTE3, c.text);
        Click(i2c, IDC_WRITE_BYTES);
        // Stops here if writes are missing, since indexing entry 3 of a shorter vector would be
        // undefined.
        ASSERT_EQ(SentTo(board(), kChip, 0x93).size(), 8u);
        EXPECT_EQ(SentTo(board(), kChip, 0x93)[3], ByteWrite(kChip, c.byte, 0x83));

        SetText(i2c, IDC_WORD2, c.text);
        board().clearLog();
        Click(i2c, IDC_WRITE_WORDS);
        // The typed 0x01FF goes out as 0xFF01. Entry 3 is Word2, after the 0x9A request and the
        // two words before it; the untouched fields are empty and still send 0.
        const int exchanged = ((c.word & 0xFF) << 8) | (c.word >> 8);
        ASSERT_EQ(SentRequests(board()).size(), 8u);
        EXPECT_EQ(SentRequests(board())[3], (Sent{0x99, exchanged, 0x82}));

        uitest::ClickTab(sheet, 1);
        SetText(eeprom, IDC_EEPROM_ADDRESS, c.text);
        SetText(eeprom, IDC_EEPROM_DATA, c.text);
        board().clearLog();
        Click(eeprom, IDC_WRITE_BYTE);
        // A write is preceded by a priming read, which the filter on 0x93 leaves out. Where the
        // text holds no number the whole log is checked, because not even that read may go out.
        if (c.eeprom) {
            EXPECT_EQ(SentTo(board(), kEeprom, 0x93),
                      std::vector<Sent>{ByteWrite(kEeprom, *c.eeprom & 0xFF, *c.eeprom)});
        } else {
            EXPECT_TRUE(SentRequests(board()).empty());
        }
        EXPECT_EQ(Text(eeprom, IDC_EEPROM_ADDRESS), c.text);
    });
    EXPECT_TRUE(seams.messages.empty());
}

// Parsing stops at the first character that does not fit, so "7 8" is 7. A bare "0x" counts as the
// number 0 and is written to the EEPROM, unlike empty text. "-1" wraps to all ones, and "12345"
// keeps 0x2345 as address and 0x45 as data.
INSTANTIATE_TEST_SUITE_P(
    BothPages, HexFieldTest,
    ::testing::Values(HexCase{"1FF", 0xFF, 0x01FF, 0x01FF}, HexCase{"abc", 0xBC, 0x0ABC, 0x0ABC},
                      HexCase{" 0x3c", 0x3C, 0x003C, 0x003C}, HexCase{"+1f", 0x1F, 0x1F, 0x1F},
                      HexCase{"-1", 0xFF, 0xFFFF, 0xFFFF}, HexCase{"12345", 0x45, 0x2345, 0x2345},
                      HexCase{"7 8", 0x07, 0x7, 0x7}, HexCase{"0x", 0, 0, 0},
                      HexCase{"", 0, 0, std::nullopt}, HexCase{"  ", 0, 0, std::nullopt},
                      HexCase{"garbage", 0, 0, std::nullopt},
                      // Saturates as strtoul does, rather than wrapping to 0.
                      HexCase{"10000000000000000000000000000000000000000", 0xFF, 0xFFFF, 0xFFFF}),
    [](const ::testing::TestParamInfo<HexCase>& info) {
        // Test names must be unique and made of letters, digits and underscores. The index
        // separates texts that look alike once replaced, and the limit of 16 characters shortens
        // the very long number: " 0x3c" becomes "2__0x3c".
        std::string name = std::to_string(info.index) + "_";
        for (const char* p = info.param.text; *p != '\0' && name.size() < 16; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

} // namespace

namespace {

TEST_F(I2cDiagTest, Screenshot) {
    board().setRegisters({0x00, 0x12, 0x34, 0x01, 0x00, 0x5C, 0xA7, 0x3E});
    RunInSheet({&page}, [&](CPropertySheet& sheet) {
        Click(page, IDC_READ_BYTES);
        Click(page, IDC_READ_WORDS);
        // Chosen after both reads, so the picture has the 100 kHz radio selected instead of the
        // default.
        Click(page, IDC_CLOCK_100KHZ);
        EXPECT_FALSE(uitest::SaveScreenshot(*sheet.GetSafeHwnd(), "i2c_diag_page").isEmpty());
    });
}

} // namespace
