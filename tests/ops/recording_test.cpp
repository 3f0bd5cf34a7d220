// SPDX-License-Identifier: MIT
// The recorder's file: made safely where a name may already be taken, whole after every action,
// and a write that fails stops the recording and says so.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ops/recording.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ReadFile;

TEST(Recording, ANewScriptIsAFrameWithEachActionBeforeItsClosingPart) {
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/new.py";
    const mode_t old = ::umask(022);
    ScriptRecorder recorder;
    std::string why;
    ASSERT_TRUE(recorder.Start(path, why)) << why;
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    const std::string empty = ReadFile(path);
    EXPECT_NE(empty.find("def replay(board):\n    return\n"), std::string::npos) << empty;

    const std::uint8_t image[] = {0x80, 0x00, 0x0a};
    EXPECT_TRUE(recorder.Record(
        "A page\nwith a break",
        {"board.write_registers(" + pyliteral::Bytes(image) + ")", "board.clock = 100"}));
    const std::string one = ReadFile(path);
    EXPECT_NE(one.find("def replay(board):\n"
                       "    # A page with a break\n"
                       "    board.write_registers(bytes.fromhex(\"80 00 0a\"))\n"
                       "    board.clock = 100\n"
                       "    return\n"),
              std::string::npos)
        << one;
    EXPECT_EQ(one.size(), empty.size() + one.find("    return\n") - empty.find("    return\n"))
        << "the closing part once, at the end";
    EXPECT_EQ(pyliteral::Str("a\"b\\c\n"), "\"a\\\"b\\\\c\\x0a\"");
    // A file name that is not UTF-8 reaches the same file through Python's own decoding.
    EXPECT_EQ(pyliteral::Path("/tmp/fw\xe9.bin"), "os.fsdecode(b\"/tmp/fw\\xe9.bin\")");
    EXPECT_EQ(pyliteral::Path("/tmp/fw\xc3\xa9.bin"), "\"/tmp/fw\xc3\xa9.bin\"");
    EXPECT_TRUE(recorder.Record("Load from File /tmp/x\xe9.cbregs", {"pass"}));
    EXPECT_NE(ReadFile(path).find("    # Load from File /tmp/x?.cbregs\n"), std::string::npos);
}

// A name that is not a plain file is refused and left as it was; a plain file is emptied.
TEST(Recording, ANameTakenByALinkAFifoOrAFolderIsRefused) {
    testsupport::TempDir dir;
    const std::string target = dir.path() + "/target";
    { std::ofstream(target) << "keep"; }
    ASSERT_EQ(::symlink(target.c_str(), (dir.path() + "/link.py").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir.path() + "/fifo.py").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir.path() + "/folder.py").c_str(), 0700), 0);
    const struct {
        const char* name;
        const char* reason;
    } refused[] = {
        {"/link.py", "it is a symbolic link"},
        {"/fifo.py", "it is not a regular file"},
        {"/folder.py", "Is a directory"},
        {"/missing/x.py", "No such file or directory"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        ScriptRecorder recorder;
        std::string why;
        EXPECT_FALSE(recorder.Start(dir.path() + c.name, why));
        EXPECT_EQ(why, c.reason);
        EXPECT_FALSE(recorder.active());
    }
    EXPECT_EQ(ReadFile(target), "keep");

    ScriptRecorder recorder;
    std::string why;
    ASSERT_TRUE(recorder.Start(target, why));
    EXPECT_EQ(ReadFile(target).rfind("#!/usr/bin/env python3\n", 0), 0u) << "emptied first";
}

TEST(Recording, AWriteThatFailsStopsTheRecordingAndSaysSo) {
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/full.py";
    ScriptRecorder recorder;
    std::string why;
    ASSERT_TRUE(recorder.Start(path, why));
    std::string told;
    int tellings = 0;
    recorder.SetFailureHandler([&](const std::string& message) {
        told = message;
        ++tellings;
    });
    const std::string before = ReadFile(path);
    // The file may grow no further: the next write fails as on a full disk.
    // The limit holds for every file the process writes, its own output too when that is a
    // file: it is lifted again at once.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const rlimit limit{static_cast<rlim_t>(before.size()), previous.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool recorded =
        recorder.Record("EEPROM Diag page: Write Byte", {"board.eeprom.write(0x10, 0xff)"});
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
    EXPECT_FALSE(recorded);
    EXPECT_FALSE(recorder.active());
    EXPECT_EQ(tellings, 1);
    EXPECT_EQ(told, "Recording stopped: writing " + path + " failed (File too large).");
    EXPECT_TRUE(recorder.Record("again", {"board.clock = 100"})) << "nothing more to write";
    EXPECT_EQ(tellings, 1);
    EXPECT_EQ(ReadFile(path), before) << "the file as it was before the failed action";
}

} // namespace
