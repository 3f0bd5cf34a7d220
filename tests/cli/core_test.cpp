// SPDX-License-Identifier: MIT
// The command line's board-free parts: what it accepts as a number, a field name and a frequency,
// what it prints, and its time-left estimate.
#include "cli/assignments.h"
#include "cli/format.h"
#include "cli/json.h"
#include "cli/numbers.h"
#include "cli/terminal.h"
#include "ops/divider_plan.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Calls the command line's parsers, formatters, JSON writer and rate estimator directly, with no
// board and no child process. Most tests walk a table of inputs and expected results and print the
// input when one fails. Refusals are checked as closely as successes, often down to the exact
// message. Each test builds its own objects, and the estimator is handed its times, so no result
// depends on order or on a real clock.
TEST(CliNumbers, CLiteralsAreReadStrictly) {
    struct Case {
        const char* text;
        std::uint64_t max;
        std::optional<std::uint64_t> value;
    };
    // An empty value means refused. A leading 0 is octal, so 074 is 60 and 08 is no number. The
    // maximum is inclusive: 255 passes where 256 does not. The last two rows are the largest
    // 64-bit value and one more, which must be refused and not wrap to 0.
    const Case cases[] = {
        {"60", 255, 60},
        {"0x3c", 255, 0x3c},
        {"0X3C", 255, 0x3c},
        {"074", 255, 074},
        {"0", 255, 0},
        {"0xff", 255, 0xff},
        {"255", 255, 255},
        {"0x100", 255, {}},
        {"256", 255, {}},
        {"0x3c ", 255, {}},
        {" 60", 255, {}},
        {"60k", 255, {}},
        {"-1", 255, {}},
        {"+1", 255, {}},
        {"0x", 255, {}},
        {"", 255, {}},
        {"08", 255, {}},
        {"1.0", 255, {}},
        {"0xg", 255, {}},
        {"18446744073709551615", UINT64_MAX, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseCLiteral(c.text, c.max), c.value) << '"' << c.text << '"';
    }
    EXPECT_EQ(ParseNumberArgument("ADDR", "0x10000", 0xffff).error,
              "invalid ADDR '0x10000' (a number 0..0xffff)");
}

TEST(CliFields, AMissNamesTheClosestField) {
    const FieldLookup miss = LookUpField("dividr-n");
    EXPECT_EQ(miss.field, nullptr);
    EXPECT_EQ(miss.error, "unknown field 'dividr-n'; the closest is 'Divider N'");
    // Spacing does not matter to the lookup: the name typed without a space finds the field that
    // has one. The assertion stops the test before the next line would dereference null.
    ASSERT_NE(LookUpField("YP/YN[10]").field, nullptr);
    EXPECT_EQ(LookUpField("YP/YN[10]").field->name, "YP/YN [10]");
}

TEST(CliFields, TypedNamesAreFoundAgain) {
    // What `get --help` lists and the shell completes must name the same field.
    for (const Field* field : BreakdownFields()) {
        const std::string typed = TypedFieldName(*field);
        // A space would make the shell split the name into two arguments.
        EXPECT_EQ(typed.find(' '), std::string::npos) << typed;
        ASSERT_NE(FindField(typed), nullptr) << typed;
        EXPECT_EQ(FindField(typed)->name, field->name) << typed;
    }
    EXPECT_EQ(TypedFieldName(fields::Output4), "ypyn4");
    EXPECT_EQ(TypedFieldName(fields::PllBwSelect), "pll-bw-select");
}

TEST(CliFields, AssignmentsFitTheirFieldOrAreRefused) {
    const std::array<std::string, 3> good = {"divider-n=0x5", "ypyn10=1", "inductor=7"};
    const ParsedAssignments ok = ParseAssignments(good);
    ASSERT_EQ(ok.error, "");
    ASSERT_EQ(ok.assignments.size(), 3u);
    EXPECT_EQ(ok.assignments[0].field->name, "Divider N");
    EXPECT_EQ(ok.assignments[0].value, 5u);

    // The range in each message follows from the field's width: 4 bits hold 0..15, so 16 is the
    // first value refused, and 1 bit refuses 2.
    const std::pair<std::string, std::string> bad[] = {
        {"divider-n=16", "invalid value '16' for 'Divider N' (4 bits: 0..15)"},
        {"ypyn4=2", "invalid value '2' for 'YP/YN [4]' (1 bit: 0..1)"},
        {"divider-n=5x", "invalid value '5x' for 'Divider N' (4 bits: 0..15)"},
        {"divider-n=", "invalid value '' for 'Divider N' (4 bits: 0..15)"},
        {"divider-n", "'divider-n' is not FIELD=VALUE"},
        {"pll-lock=1", "'PLL Lock' is the chip's status and cannot be set"},
        {"revision=1", "'Revision' is the chip's status and cannot be set"},
        {"mode=0", "'Mode' is the chip's status and cannot be set"},
    };
    for (const auto& [text, message] : bad) {
        // The bad text comes second, so a valid assignment in front must not hide its error.
        const std::array<std::string, 2> texts = {"divider-m=1", text};
        const ParsedAssignments parsed = ParseAssignments(texts);
        EXPECT_EQ(parsed.error, message) << text;
    }
}

TEST(CliOutput, BytesAndHexdumpLines) {
    EXPECT_EQ(FormatByte(0x3c), "0x3c");
    EXPECT_EQ(FormatByte(0x05), "0x05");
    EXPECT_EQ(FormatWord(0x0a3c), "0x0a3c");
    const std::uint8_t bytes[] = {0x5a, 0xff, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05,
                                  0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d};
    EXPECT_EQ(HexdumpLine(0xa000, bytes),
              "0000a000: 5a ff 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d");
    // A short last line ends after its bytes, without padding.
    EXPECT_EQ(HexdumpLine(0xfff0, std::span(bytes, 2)), "0000fff0: 5a ff");
}

TEST(CliJson, DocumentsAreWellFormed) {
    JsonWriter json;
    json.BeginObject()
        .Key("registers")
        .BeginArray()
        .Int(76)
        .Int(0)
        .EndArray()
        .Key("fields")
        .BeginObject()
        .Key("YP/YN [4]")
        .Int(1)
        .Key("Divider N")
        .Int(5)
        .EndObject()
        .Key("ok")
        .Bool(true)
        .Key("mhz")
        .Number(12.5)
        .Key("none")
        .Number(1.0 / 0.0)
        .Key("empty")
        .BeginArray()
        .EndArray()
        .EndObject();
    // 1.0 / 0.0 is infinity, which JSON cannot express, so null is expected in its place.
    EXPECT_EQ(json.str(), R"({"registers":[76,0],"fields":{"YP/YN [4]":1,"Divider N":5},)"
                          R"("ok":true,"mhz":12.5,"none":null,"empty":[]})");
    EXPECT_EQ(JsonQuote("a\"b\\c\n\x01\x7f"), R"("a\"b\\c\n\u0001\u007f")");
    // A well-formed two-byte sequence passes through unchanged.
    EXPECT_EQ(JsonQuote("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
    // A path is whatever bytes the file system holds; the document must stay valid UTF-8.
    EXPECT_EQ(JsonQuote("bad\xff\xc3"), R"("bad\ufffd\ufffd")");
    // These three bytes would encode the surrogate U+D800, which UTF-8 forbids; each byte is
    // replaced on its own.
    EXPECT_EQ(JsonQuote("\xed\xa0\x80"), R"("\ufffd\ufffd\ufffd")");
}

TEST(CliPlan, DecimalsAreReadAsTyped) {
    const auto d = ParseDecimalMhz("12.5");
    ASSERT_TRUE(d);
    // The value is digits / 10^scale, here 125 / 10, which keeps 12.5 exactly as typed with no
    // binary rounding.
    EXPECT_EQ(d->digits, 125);
    EXPECT_EQ(d->scale, 1);
    // Refused are zero in every spelling listed, signs, exponents, spaces, a second point, and the
    // last two for their size: ten decimals and eight whole digits.
    for (const char* bad : {"", ".", "0", "0.000", "-1", "1e3", "12.5.1", " 1", "1 ", "nan",
                            "0.0000000001", "10000000"}) {
        EXPECT_FALSE(ParseDecimalMhz(bad)) << '"' << bad << '"';
    }
}

TEST(CliProgress, TimeLeftFollowsTheCurrentRate) {
    using namespace std::chrono;
    RateEstimator rate(milliseconds(2000));
    const auto t0 = RateEstimator::Clock::time_point{};
    rate.Start(t0, 10'000);
    EXPECT_LT(rate.SecondsLeft(), 0.0); // nothing known yet
    // A fast start (1000 B/s for 4 s), then the board slows to 100 B/s for 4 s.
    std::uint64_t done = 0;
    // 100 bytes every 100 ms is 1000 B/s. After 40 steps 4000 of the 10,000 bytes are done, and
    // the other 6000 take 6 s.
    for (int ms = 100; ms <= 4000; ms += 100) {
        done += 100;
        rate.Update(t0 + milliseconds(ms), done);
    }
    EXPECT_NEAR(rate.Rate(), 1000.0, 1.0);
    EXPECT_NEAR(rate.SecondsLeft(), 6.0, 0.01);
    // 40 steps of 10 bytes bring the total to 4400. The 4 s at this pace must push the fast start
    // out of the estimate.
    for (int ms = 4100; ms <= 8000; ms += 100) {
        done += 10;
        rate.Update(t0 + milliseconds(ms), done);
    }
    // 5600 bytes left at 100 B/s, not at the 560 B/s average since the start.
    EXPECT_NEAR(rate.Rate(), 100.0, 1.0);
    EXPECT_NEAR(rate.SecondsLeft(), 56.0, 1.0);
    EXPECT_EQ(FormatDuration(56.0), "0:56");
    // 3723 is 3600 + 2 * 60 + 3. A negative time, the estimator's "unknown", prints as dashes.
    EXPECT_EQ(FormatDuration(3723.0), "1:02:03");
    EXPECT_EQ(FormatDuration(-1.0), "--:--");
    // 1536 / 1024 is 1.5; 850 is below 1024 and stays in bytes.
    EXPECT_EQ(FormatRate(1536.0), "1.5 KiB/s");
    EXPECT_EQ(FormatRate(850.0), "850 B/s");
}

} // namespace
