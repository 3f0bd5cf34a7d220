// SPDX-License-Identifier: MIT
// The command line's board-free parts: what it accepts as a number, a field name and a frequency,
// what it prints, and its time-left estimate.
#include "cli/arguments.h"
#include "cli/assignments.h"
#include "cli/command.h"
#include "cli/format.h"
#include "cli/json.h"
#include "cli/numbers.h"
#include "cli/registers_json.h"
#include "cli/terminal.h"
#include "ops/divider_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// An empty expected value means refusal. The base follows C's prefixes: "074" is octal 60, so "08"
// is refused because 8 is no octal digit. The bound is inclusive, so 255 passes a maximum of 255
// and 256 does not, and a stray space, sign or suffix fails the whole text.
TEST(CliNumbers, CLiteralsAreReadStrictly) {
    struct Case {
        const char* text;
        std::uint64_t max;
        std::optional<std::uint64_t> value;
    };
    // The last two rows sit on either side of the 64-bit limit: the parser must notice the
    // overflow itself, since a wrapped result would be 0 and pass any bound.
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

// A miss returns a null field and a message to print. A hit tolerates spacing, so "YP/YN[10]"
// still finds "YP/YN [10]".
TEST(CliFields, AMissNamesTheClosestField) {
    const FieldLookup miss = LookUpField("dividr-n");
    EXPECT_EQ(miss.field, nullptr);
    EXPECT_EQ(miss.error, "unknown field 'dividr-n'; the closest is 'Divider N'");
    // Must be an ASSERT, as the next line dereferences the pointer.
    ASSERT_NE(LookUpField("YP/YN[10]").field, nullptr);
    EXPECT_EQ(LookUpField("YP/YN[10]").field->name, "YP/YN [10]");
}

TEST(CliFields, TypedNamesAreFoundAgain) {
    // What `get --help` lists and the shell completes must name the same field.
    for (const Field* field : BreakdownFields()) {
        // A space would split the name into two shell words.
        const std::string typed = TypedFieldName(*field);
        EXPECT_EQ(typed.find(' '), std::string::npos) << typed;
        ASSERT_NE(FindField(typed), nullptr) << typed;
        // Finding some field is not enough: a forgiving lookup could land on a neighbour, so the
        // names are compared too.
        EXPECT_EQ(FindField(typed)->name, field->name) << typed;
    }
    EXPECT_EQ(TypedFieldName(fields::Output4), "ypyn4");
    EXPECT_EQ(TypedFieldName(fields::PllBwSelect), "pll-bw-select");
}

TEST(CliFields, AssignmentsFitTheirFieldOrAreRefused) {
    const std::array<std::string, 3> good = {"divider-n=0x5", "ypyn10=1", "inductor=7"};
    const ParsedAssignments ok = ParseAssignments(good);
    // The error and the count are asserted before indexing, because reading past a short vector is
    // undefined.
    ASSERT_EQ(ok.error, "");
    ASSERT_EQ(ok.assignments.size(), 3u);
    EXPECT_EQ(ok.assignments[0].field->name, "Divider N");
    EXPECT_EQ(ok.assignments[0].value, 5u);

    // Each message gives the width and the range it implies: 4 bits hold 0..15, so 16 is the first
    // value refused. Status fields are refused even when the value would fit.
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
        // The bad text comes second, so its error has to surface even after a valid assignment was
        // parsed.
        const std::array<std::string, 2> texts = {"divider-m=1", text};
        const ParsedAssignments parsed = ParseAssignments(texts);
        EXPECT_EQ(parsed.error, message) << text;
    }
}

TEST(CliArguments, OptionsByTheirWholeNamesAnywhere) {
    // The flag says whether the option takes a value; it decides if the following argument is
    // consumed or stays a word.
    constexpr CommandOption known[] = {{"--fin", true}, {"--apply", false}, {"-o", true}};
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> words;
        std::string fin, out, error;
    };
    // Values may be separate, after "=", or attached to a short option. After "--" everything is a
    // word, so the later "-o" leaves the value "x.h" alone. A prefix such as "--fi" is not taken
    // for "--fin".
    const Case cases[] = {
        {{"a", "--fin", "25", "b", "--apply"}, {"a", "b"}, "25", "", ""},
        {{"--fin=12.5", "-ox.h"}, {}, "12.5", "x.h", ""},
        {{"-o", "x.h", "--", "--fin", "-o"}, {"--fin", "-o"}, "", "x.h", ""},
        {{"--fi", "25"}, {}, "", "", "unknown option '--fi'"},
        {{"--bogus=1"}, {}, "", "", "unknown option '--bogus'"},
        {{"-x"}, {}, "", "", "unknown option '-x'"},
        {{"--apply=1"}, {}, "", "", "option '--apply' takes no value"},
        {{"a", "--fin"}, {}, "", "", "option '--fin' needs a value"},
        {{"-o"}, {}, "", "", "option '-o' needs a value"},
        {{"--fin", "1", "--fin=2"}, {}, "", "", "option '--fin' given twice"},
    };
    // Words keep their place whatever POSIXLY_CORRECT says.
    for (const bool posix : {false, true}) {
        // GNU getopt stops at the first plain word when this variable is set, which would turn the
        // first row's "--fin" after "a" into a word. The second pass shows the results don't
        // change.
        if (posix) {
            setenv("POSIXLY_CORRECT", "1", 1);
        }
        for (const Case& c : cases) {
            const ScannedArguments s = ScanArguments(c.args, known);
            // Needs at least one argument in each row.
            SCOPED_TRACE(c.args.front());
            EXPECT_EQ(s.error, c.error);
            // Rows that expect an error leave the other columns empty as filler, so those are
            // compared only on success.
            if (c.error.empty()) {
                EXPECT_EQ(s.words, c.words);
                EXPECT_EQ(s.value("--fin").value_or(""), c.fin);
                EXPECT_EQ(s.value("-o").value_or(""), c.out);
            }
        }
    }
    // The environment belongs to the whole process; left set, the variable would reach tests that
    // run later in it.
    unsetenv("POSIXLY_CORRECT");
}

TEST(CliArguments, GlobalOptionsBeforeAndAfterTheCommand) {
    GlobalOptions options;
    // "-yd" bundles two short options, and the second takes the next argument as its value. The
    // command is therefore at index 4, counting the program name as 0.
    const std::vector<std::string> argv = {"clockbench-cli", "-yd",   "/b.sock", "--clock=100",
                                           "slot",           "store", "cfg1"};
    const GlobalScan scan = ScanGlobalOptions(argv, options);
    ASSERT_EQ(scan.error, "");
    EXPECT_EQ(scan.commandIndex, 4u);
    EXPECT_TRUE(options.yes);
    EXPECT_EQ(options.device, "/b.sock");
    EXPECT_FALSE(options.fastClock);

    GlobalOptions after;
    GlobalScan afterScan;
    // The options are removed from the vector in place, up to "--". The marker itself stays, so a
    // later scan still reads the second "--json" as a word.
    std::vector<std::string> args = {"cfg1", "--json", "-d/c.sock", "--trace", "--", "--json"};
    ASSERT_EQ(TakeGlobalOptions(args, after, afterScan), "");
    EXPECT_EQ(args, (std::vector<std::string>{"cfg1", "--", "--json"}));
    EXPECT_TRUE(after.json && after.trace);
    EXPECT_EQ(after.device, "/c.sock");

    for (const auto& [bad, message] : std::vector<std::pair<std::string, std::string>>{
             {"--clock=200", "invalid --clock '200' (100 or 400)"},
             {"--device=", "option '--device' needs a device path"},
             {"--json=yes", "option '--json' takes no value"},
             {"--jso", "unknown option '--jso'"}}) {
        // Fresh options for each case, so nothing set by one reaches the next.
        GlobalOptions o;
        const std::vector<std::string> front = {"clockbench-cli", bad, "regs"};
        EXPECT_EQ(ScanGlobalOptions(front, o).error, message) << bad;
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
    // A short last line simply ends, without padding.
    EXPECT_EQ(HexdumpLine(0xfff0, std::span(bytes, 2)), "0000fff0: 5a ff");
}

TEST(CliJson, OneKeyStyleInTheFieldTablesOrder) {
    const std::array<std::uint8_t, 8> image = {0x80, 0x25, 0x13, 0x08, 0x31, 0x7f, 0xf2, 0x94};
    const Json doc = RegistersJson(image);
    EXPECT_EQ(doc["registers"], Json::parse("[128,37,19,8,49,127,242,148]"));
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc["fields"].items()) {
        keys.push_back(key);
        // A one-bit field must be 0 or 1; a JSON boolean would fail here.
        EXPECT_TRUE(value.is_number_unsigned()) << key;
        EXPECT_EQ(key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos)
            << key;
        // Every key is a name `set` and `get` take.
        ASSERT_NE(FindField(key), nullptr) << key;
    }
    ASSERT_EQ(keys.size(), FieldTable().size());
    EXPECT_EQ(keys.front(), "inductor");
    EXPECT_EQ(keys.back(), "pll_enable");
    const auto at = [&](const char* key) { return std::find(keys.begin(), keys.end(), key); };
    // Alphabetical order would put yp_yn_10 before yp_yn_9, so this holds only if the document
    // keeps the table's order.
    EXPECT_EQ(at("yp_yn_9") + 1, at("yp_yn_10"));
    EXPECT_LT(at("yp_yn_10"), at("yp_yn_0"));
    // The raw code from the last byte, 0x94, not the divisor: in the next test a divisor of 4
    // comes from code 3.
    EXPECT_EQ(doc["fields"]["divider_n"], 4);
}

TEST(CliJson, FrequenciesAreNumbersAndCaptionsOneLine) {
    // M=1, N=4 (code 3), P0=1 enabled, P1 code 12 (no divisor) enabled.
    const std::array<std::uint8_t, 8> image = {0x00, 0x00, 0x2c, 0x00, 0x20, 0x00, 0x00, 0x03};
    const Json doc = FrequenciesJson(image, ComputeDiagramTexts(image.data(), "25"), 25.0);
    EXPECT_EQ(doc["fin_mhz"], 25.0);
    // 25 MHz / 1 (M) * 4 (N) / 1 (P0) = 100.
    EXPECT_EQ(doc["p0_mhz"], 100.0);
    EXPECT_EQ(doc["p0_text"], "100.000");
    // A code with no divisor gives null, so a script can't mistake it for a frequency; the text
    // beside it says why.
    EXPECT_TRUE(doc["p1_mhz"].is_null());
    EXPECT_EQ(doc["p1_text"], "invalid");
    EXPECT_EQ(doc["dividers"]["n"], 4);
    EXPECT_TRUE(doc["dividers"]["p1"].is_null());
    EXPECT_EQ(doc["captions"]["n"], "Divider N=4");
    // JSON writes a line break as a backslash and an n, so this searches for the escaped form.
    EXPECT_EQ(JsonText(doc).find("\\n"), std::string::npos);
}

TEST(CliJson, TextStaysValidUtf8) {
    // A path is whatever bytes the file system holds; the document must stay valid UTF-8.
    const std::string text = JsonText({{"path", "caf\xc3\xa9 bad\xff\xc3"}, {"c", "a\"\n\x01"}});
    // The valid two-byte é passes through. The stray 0xff and the cut-off 0xc3 each become U+FFFD
    // (ef bf bd), and the control byte 0x01 is escaped.
    EXPECT_EQ(text,
              "{\"path\":\"caf\xc3\xa9 bad\xef\xbf\xbd\xef\xbf\xbd\",\"c\":\"a\\\"\\n\\u0001\"}");
    EXPECT_NO_THROW(Json::parse(text));
}

TEST(CliPlan, DecimalsAreReadAsTyped) {
    const auto d = ParseDecimalMhz("12.5");
    ASSERT_TRUE(d);
    // The value is kept as an integer and a count of decimals, 125 / 10^1, so no binary rounding
    // enters.
    EXPECT_EQ(d->digits, 125);
    EXPECT_EQ(d->scale, 1);
    // Zero is refused however it is written, as are exponents, signs and values too fine or too
    // large.
    for (const char* bad : {"", ".", "0", "0.000", "-1", "1e3", "12.5.1", " 1", "1 ", "nan",
                            "0.0000000001", "10000000"}) {
        EXPECT_FALSE(ParseDecimalMhz(bad)) << '"' << bad << '"';
    }
}

TEST(CliProgress, TimeLeftFollowsTheCurrentRate) {
    using namespace std::chrono;
    // Times are passed in rather than read from a clock, so eight simulated seconds need no
    // waiting.
    RateEstimator rate(milliseconds(2000));
    const auto t0 = RateEstimator::Clock::time_point{};
    rate.Start(t0, 10'000);
    // A negative result stands for "unknown", which FormatDuration prints as "--:--".
    EXPECT_LT(rate.SecondsLeft(), 0.0); // nothing known yet
    // A fast start (1000 B/s for 4 s), then the board slows to 100 B/s for 4 s.
    std::uint64_t done = 0;
    // 40 updates of 100 bytes make 4000 in 4 s, leaving 6000 bytes, or 6 s at 1000 B/s.
    for (int ms = 100; ms <= 4000; ms += 100) {
        done += 100;
        rate.Update(t0 + milliseconds(ms), done);
    }
    EXPECT_NEAR(rate.Rate(), 1000.0, 1.0);
    EXPECT_NEAR(rate.SecondsLeft(), 6.0, 0.01);
    // The slow phase lasts 4 s, twice the estimator's 2000 ms, so the fast samples must no longer
    // count by its end. It adds 40 * 10 = 400 bytes, 4400 in all.
    for (int ms = 4100; ms <= 8000; ms += 100) {
        done += 10;
        rate.Update(t0 + milliseconds(ms), done);
    }
    // 5600 bytes left at 100 B/s, not at the 560 B/s average since the start.
    EXPECT_NEAR(rate.Rate(), 100.0, 1.0);
    EXPECT_NEAR(rate.SecondsLeft(), 56.0, 1.0);
    EXPECT_EQ(FormatDuration(56.0), "0:56");
    // 3723 = 1 * 3600 + 2 * 60 + 3; the hour appears only when there is one.
    EXPECT_EQ(FormatDuration(3723.0), "1:02:03");
    EXPECT_EQ(FormatDuration(-1.0), "--:--");
    // Units are binary: 1536 / 1024 = 1.5.
    EXPECT_EQ(FormatRate(1536.0), "1.5 KiB/s");
    EXPECT_EQ(FormatRate(850.0), "850 B/s");
}

} // namespace
