// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

using Action = ProgramOptions::Action;

// Each row gives the arguments, then the expected action, device, file and a piece of the error
// text. The rows also fix precedence: --help wins over a bad option after it, "--" turns what
// follows into a file name, and a lone "-" is not reported as an unknown option.
TEST(ProgramOptions, TakesADeviceAFileAndTheTwoAnswers) {
    const struct {
        std::vector<std::string> args;
        Action action;
        const char* device;
        const char* file;
        const char* error;
    } cases[] = {
        {{}, Action::Run, "", "", ""},
        {{"tuned.cbregs"}, Action::Run, "", "tuned.cbregs", ""},
        {{"--device", "usb:1-2", "a.cbregs"}, Action::Run, "usb:1-2", "a.cbregs", ""},
        {{"-d", "/run/b.sock"}, Action::Run, "/run/b.sock", "", ""},
        {{"--device=/run/b.sock"}, Action::Run, "/run/b.sock", "", ""},
        {{"--", "-odd-name.cbregs"}, Action::Run, "", "-odd-name.cbregs", ""},
        {{"--help", "--bogus"}, Action::Help, "", "", ""},
        {{"-V"}, Action::Version, "", "", ""},
        {{"--device"}, Action::Error, "", "", "--device needs a device path"},
        {{"--device="}, Action::Error, "", "", "--device needs a device path"},
        {{"-platform", "xcb"}, Action::Error, "", "", "unknown option -platform"},
        {{"a.cbregs", "b.cbregs"}, Action::Error, "", "", "only one register-set file"},
        {{"-", "--bogus=1"}, Action::Error, "", "", "unknown option --bogus"},
        {{"-d", "b.sock", "-d"}, Action::Error, "", "", "-d needs a device path"},
        {{""}, Action::Error, "", "", "an empty file name"},
    };
    // front() on an empty vector is undefined, so the row without arguments gets the label
    // "(none)".
    for (const auto& c : cases) {
        const ProgramOptions o = ParseProgramOptions(c.args);
        const std::string what = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(o.action, c.action) << what;
        // Device and file are left unchecked after an error, so the parser may return anything in
        // them.
        if (c.action != Action::Error) {
            EXPECT_EQ(o.device, c.device) << what;
            EXPECT_EQ(o.fileToLoad, c.file) << what;
        }
        // An empty string is found at position 0, so rows without an expected error pass here
        // whatever the text.
        EXPECT_NE(o.error.find(c.error), std::string::npos) << what << ": " << o.error;
    }
}

TEST(ProgramOptions, RecordTakesTheScriptsName) {
    const ProgramOptions both = ParseProgramOptions({"--record", "run.py", "a.cbregs"});
    EXPECT_EQ(both.action, Action::Run);
    EXPECT_EQ(both.recordTo, "run.py");
    EXPECT_EQ(both.fileToLoad, "a.cbregs");
    EXPECT_EQ(ParseProgramOptions({"--record=x.py"}).recordTo, "x.py");
    EXPECT_EQ(ParseProgramOptions({}).recordTo, "");
    // Both spellings without a value must fail, and with the same full message, compared exactly
    // rather than by a fragment as above.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--record"}, std::vector<std::string>{"--record="}}) {
        const ProgramOptions o = ParseProgramOptions(args);
        EXPECT_EQ(o.action, Action::Error) << args.front();
        EXPECT_EQ(o.error, "--record needs a file to write the script to") << args.front();
    }
}

} // namespace
