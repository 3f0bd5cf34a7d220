// SPDX-License-Identifier: MIT
// The EEPROM sequences as values: how far a download got, where it stopped, the first byte that
// differs, what a range read brought back; the window closed on every path.
#include "ops/eeprom_ops.h"
#include "tests/ops/ops_fixture.h"
#include "tests/support/sim/request_log.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using opstest::OpsTest;
using Bytes = std::vector<std::uint8_t>;

// Neighbouring bytes differ by 7 modulo 256, and since 7 is odd no value repeats within 256 bytes.
// Data shifted by a few bytes therefore cannot pass for the right data. The seed sets the first
// byte and keeps image and old contents apart.
Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    }
    return bytes;
}

// Gives each test known contents in the first 512 bytes and the slow clock, and keeps the progress
// calls for tests that look at them.
class EepromOpsTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        board().setEeprom(0, original);
        g_fastClock = 0; // the closing steps must restore the slow clock's mode
        g_busMode = kModeChipSlow;
    }
    // Asks the simulated board for its contents instead of reading through the operations under
    // test, so a fault in their read path cannot hide a wrong write.
    Bytes Eeprom(std::size_t address, std::size_t length) {
        return board().eeprom(static_cast<std::uint16_t>(address), length);
    }
    const Bytes original = Pattern(512, 0x40);
    using Progress = std::tuple<std::size_t, std::size_t, EepromPhase>;
    // Grows across runs within one test; a test that looks at a second run's calls has to clear it
    // first.
    std::vector<Progress> progress;
    // The hooks keep a pointer to the fixture and append to its progress list. Without an argument
    // the cancel hook stays empty, and the run has nobody to ask.
    EepromHooks Recording(std::function<bool()> cancelled = {}) {
        EepromHooks hooks;
        hooks.progress = [this](std::size_t done, std::size_t total, EepromPhase phase) {
            progress.emplace_back(done, total, phase);
        };
        hooks.cancelled = std::move(cancelled);
        return hooks;
    }
};

TEST_F(EepromOpsTest, DownloadWritesVerifiesAndReportsBothPasses) {
    // 300 bytes need addresses above 0xFF, yet end well inside the 512 known bytes, so the
    // untouched tail can be compared too.
    const Bytes image = Pattern(300, 0x03);
    int insideCalls = 0;
    const DownloadResult result =
        DownloadFirmware(image, Recording(), [&](const DownloadResult& r) {
            // The callback sees the final outcome while the window is still open. Counting the
            // calls matters because the checks in here would pass unnoticed if it were never
            // called.
            ++insideCalls;
            EXPECT_TRUE(EepromWindow::IsOpen());
            EXPECT_EQ(r.outcome, DownloadOutcome::Succeeded);
        });
    EXPECT_EQ(result.outcome, DownloadOutcome::Succeeded);
    EXPECT_EQ(result.bytesWritten, 300u);
    // After a success the stopping point is the image's size, in the last pass that ran.
    EXPECT_EQ(result.stoppedAt, 300u);
    EXPECT_EQ(result.stoppedIn, EepromPhase::Verifying);
    EXPECT_FALSE(result.firstMismatch);
    EXPECT_EQ(insideCalls, 1);
    EXPECT_EQ(Eeprom(0, 300), image);
    EXPECT_EQ(Eeprom(300, 212), Bytes(original.begin() + 300, original.end()));
    ExpectBackAtTheChip();

    // Each pass reports 0 through 300 inclusive, which is 301 calls. Index 300 is therefore the
    // end of writing and index 301 the start of verifying.
    ASSERT_EQ(progress.size(), 2u * 301u);
    EXPECT_EQ(progress.front(), Progress(0, 300, EepromPhase::Writing));
    EXPECT_EQ(progress[300], Progress(300, 300, EepromPhase::Writing));
    EXPECT_EQ(progress[301], Progress(0, 300, EepromPhase::Verifying));
    EXPECT_EQ(progress.back(), Progress(300, 300, EepromPhase::Verifying));
}

// Requests of a download of n bytes: 1 the priming read, 2..n+1 the writes, then the reads.
TEST_F(EepromOpsTest, FailureSaysWherePassAndByteStopped) {
    const Bytes image = Pattern(20, 0x99);
    const Bytes before = Eeprom(0, 20);
    // With 20 bytes, request 7 is the sixth write and so byte 5, request 21 the last write, and
    // request 22 the first read back. Request 33 is then byte 11, with all 20 bytes already
    // written.
    const struct {
        int failing;
        DownloadOutcome outcome;
        EepromPhase phase;
        std::size_t at;
        std::size_t written;
    } cases[] = {
        {2, DownloadOutcome::WriteFailed, EepromPhase::Writing, 0, 0},
        {7, DownloadOutcome::WriteFailed, EepromPhase::Writing, 5, 5},
        {21, DownloadOutcome::WriteFailed, EepromPhase::Writing, 19, 19},
        {22, DownloadOutcome::ReadBackFailed, EepromPhase::Verifying, 0, 20},
        {33, DownloadOutcome::ReadBackFailed, EepromPhase::Verifying, 11, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        // The case before may have left image bytes behind; without the old contents back in
        // place, the comparison below would not show how far this run wrote.
        board().setEeprom(0, before);
        board().failRequest(c.failing);
        const DownloadResult result = DownloadFirmware(image);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.stoppedIn, c.phase);
        EXPECT_EQ(result.stoppedAt, c.at);
        EXPECT_EQ(result.bytesWritten, c.written);
        // What must be found is the image up to the failure and the old bytes from there on,
        // including the byte whose write failed.
        Bytes expected = before;
        std::copy(image.begin(), image.begin() + static_cast<long>(c.written), expected.begin());
        EXPECT_EQ(Eeprom(0, 20), expected);
        ExpectBackAtTheChip();
    }
}

TEST_F(EepromOpsTest, VerifyAloneFindsTheFirstDifferingByteAndWritesNothing) {
    Bytes image = Eeprom(0, 64);
    // Two bytes are made to differ so that the result shows which one is reported: 41, the lower
    // address.
    image[41] ^= 0x01;
    image[50] ^= 0x80;
    const DownloadResult result = VerifyFirmware(image);
    EXPECT_EQ(result.outcome, DownloadOutcome::VerifyFailed);
    EXPECT_EQ(result.firstMismatch, std::optional<std::size_t>(41));
    EXPECT_EQ(result.stoppedAt, 41u);
    EXPECT_EQ(result.bytesWritten, 0u);
    EXPECT_EQ(Eeprom(0, 512), original);
    ExpectBackAtTheChip();

    // The same XOR again restores both bytes, and the image then verifies.
    image[41] ^= 0x01;
    image[50] ^= 0x80;
    EXPECT_EQ(VerifyFirmware(image).outcome, DownloadOutcome::Succeeded);
}

TEST_F(EepromOpsTest, CancelStopsAtTheNextByteInEitherPass) {
    const Bytes image = Pattern(10, 0x11);
    int asked = 0;
    // The hook is asked before each byte. Calls 1 to 4 let bytes 0 to 3 through, and the fifth
    // stops the run at byte 4, which keeps its old value.
    DownloadResult result = DownloadFirmware(image, Recording([&] { return ++asked > 4; }));
    EXPECT_EQ(result.outcome, DownloadOutcome::Cancelled);
    EXPECT_EQ(result.stoppedIn, EepromPhase::Writing);
    EXPECT_EQ(result.stoppedAt, 4u);
    EXPECT_EQ(result.bytesWritten, 4u);
    EXPECT_EQ(Eeprom(4, 6), Bytes(original.begin() + 4, original.begin() + 10));
    ExpectBackAtTheChip();

    asked = 0;
    // Ten calls go to the writes and calls 11 to 13 to three bytes read back, so the fourteenth
    // stops verification at byte 3 with the whole image written.
    result = DownloadFirmware(image, Recording([&] { return ++asked > 13; }));
    EXPECT_EQ(result.outcome, DownloadOutcome::Cancelled);
    EXPECT_EQ(result.stoppedIn, EepromPhase::Verifying);
    EXPECT_EQ(result.stoppedAt, 3u);
    EXPECT_EQ(result.bytesWritten, 10u);
    ExpectBackAtTheChip();
}

// The EEPROM holds 65,536 bytes: a whole image is taken (cancelled before its first byte here),
// one byte more is refused before anything is sent.
TEST_F(EepromOpsTest, SizeRuleIsTheEepromsSize) {
    EXPECT_EQ(DownloadFirmware(Bytes(kEepromBytes), Recording([] { return true; })).outcome,
              DownloadOutcome::Cancelled);
    // Both records are emptied here so that what is checked below comes from the two refused calls
    // alone.
    board().clearLog();
    progress.clear();
    EXPECT_EQ(DownloadFirmware(Bytes(kEepromBytes + 1), Recording()).outcome,
              DownloadOutcome::TooLarge);
    EXPECT_EQ(VerifyFirmware(Bytes(kEepromBytes + 1), Recording()).outcome,
              DownloadOutcome::TooLarge);
    EXPECT_TRUE(board().log().empty());
    EXPECT_TRUE(progress.empty());
    EXPECT_FALSE(EepromWindow::IsOpen());
}

// The changes-only download, request by request: words read at 400 kHz, the differing bytes of
// each aligned pair written (a word where both differ), every byte read back in words.
TEST_F(EepromOpsTest, ChangesOnlyReadsFirstWritesTheDifferencesAndVerifiesEveryByte) {
    // Seven bytes make three full pairs and a lone last byte. Pair 4-5 is left equal and must
    // cause no write.
    Bytes image(original.begin(), original.begin() + 7);
    image[0] ^= 0x01; // pair 0-1: the first byte only
    image[2] ^= 0x10; // pair 2-3: both bytes, one word write
    image[3] ^= 0x20;
    image[6] ^= 0xff; // the odd last byte
    const DownloadResult result = DownloadFirmwareChanges(image, Recording());
    EXPECT_EQ(result.outcome, DownloadOutcome::Succeeded);
    // Bytes 0, 2, 3 and 6: the count is of bytes written, not of requests or of the image's size.
    EXPECT_EQ(result.bytesWritten, 4u);
    EXPECT_EQ(result.stoppedAt, 7u);
    EXPECT_EQ(Eeprom(0, 7), image);
    EXPECT_EQ(Eeprom(7, 505), Bytes(original.begin() + 7, original.end()));
    ExpectBackAtTheChip();

    using testsupport::Sent;
    // One read pass over the image: two requests for each pair, the second carrying the pair's
    // address. The same list serves for the first pass and for the read back, since both must
    // cover every pair.
    std::vector<Sent> words;
    for (int a : {0, 2, 4, 6}) {
        words.push_back({0x9a, 0xa083, 0});
        words.push_back({0x98, 0xa083, a});
    }
    std::vector<Sent> expected = words;
    // A single byte travels in the low half of the middle number, with its address in the last.
    expected.push_back({0x93, 0xa000 | image[0], 0});
    expected.push_back({0x9a, 0xa083, 0});
    // In a word the byte at the even address is the low half, so byte 2 goes below byte 3.
    // Swapping them would store the pair reversed.
    expected.push_back({0x99, image[2] | image[3] << 8, 2});
    expected.push_back({0x93, 0xa000 | image[6], 6});
    expected.insert(expected.end(), words.begin(), words.end());
    // The closing request comes last and carries the chip's address with the slow clock's mode,
    // which is why the fixture selects that clock.
    expected.push_back({0x92, static_cast<int>(opstest::kChip << 8 | kModeChipSlow), 0x80});
    EXPECT_EQ(testsupport::Requests(board()), expected);

    EXPECT_EQ(progress.front(), Progress(0, 7, EepromPhase::Reading));
    EXPECT_EQ(progress.back(), Progress(7, 7, EepromPhase::Verifying));

    // An image the EEPROM already holds costs the one read pass: nothing written, nothing read
    // back, the window closed as always.
    board().clearLog();
    // Without this, the last entry checked below could be left over from the first run.
    progress.clear();
    const DownloadResult same = DownloadFirmwareChanges(image, Recording());
    EXPECT_EQ(same.outcome, DownloadOutcome::Succeeded);
    EXPECT_EQ(same.bytesWritten, 0u);
    EXPECT_EQ(same.stoppedAt, 7u);
    expected = words;
    expected.push_back({0x92, static_cast<int>(opstest::kChip << 8 | kModeChipSlow), 0x80});
    EXPECT_EQ(testsupport::Requests(board()), expected);
    // The last report still belongs to the reading pass, which shows that no verifying pass was
    // started.
    EXPECT_EQ(progress.back(), Progress(7, 7, EepromPhase::Reading));
    ExpectBackAtTheChip();

    // One byte off, and the full read back comes again after its write.
    board().setEeprom(6, {static_cast<std::uint8_t>(image[6] ^ 1)});
    // Only the last byte differs, so one byte write is expected, but the read back still covers
    // all four pairs and not just the changed one.
    board().clearLog();
    EXPECT_EQ(DownloadFirmwareChanges(image).outcome, DownloadOutcome::Succeeded);
    expected = words;
    expected.push_back({0x93, 0xa000 | image[6], 6});
    expected.insert(expected.end(), words.begin(), words.end());
    expected.push_back({0x92, static_cast<int>(opstest::kChip << 8 | kModeChipSlow), 0x80});
    EXPECT_EQ(testsupport::Requests(board()), expected);
}

// Requests of the changes-only download of these 8 bytes, every one differing: 1..8 the four
// word reads, 9..16 the four word writes, 17..24 the word reads back, 25 the closing read.
TEST_F(EepromOpsTest, ChangesOnlyNeverSucceedsWithoutEveryByteReadBack) {
    Bytes image(original.begin(), original.begin() + 8);
    // XOR with a nonzero value changes every byte, so all four pairs need a word write and the
    // request numbers above hold.
    for (auto& b : image)
        b ^= 0x5a;
    const Bytes before = Eeprom(0, 8);
    // Positions and counts move in words here. Request 8 is the second half of the fourth read, so
    // the stop is at byte 6; request 12 is the second half of the second write, so it is at byte
    // 2, with the two bytes of the first word written.
    const struct {
        int failing;
        DownloadOutcome outcome;
        EepromPhase phase;
        std::size_t at;
        std::size_t written;
    } cases[] = {
        {1, DownloadOutcome::ReadBackFailed, EepromPhase::Reading, 0, 0},
        {8, DownloadOutcome::ReadBackFailed, EepromPhase::Reading, 6, 0},
        {12, DownloadOutcome::WriteFailed, EepromPhase::Writing, 2, 2},
        {18, DownloadOutcome::ReadBackFailed, EepromPhase::Verifying, 0, 8},
        {24, DownloadOutcome::ReadBackFailed, EepromPhase::Verifying, 6, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        board().setEeprom(0, before);
        board().failRequest(c.failing);
        const DownloadResult result = DownloadFirmwareChanges(image);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.stoppedIn, c.phase);
        EXPECT_EQ(result.stoppedAt, c.at);
        EXPECT_EQ(result.bytesWritten, c.written);
        Bytes expected = before;
        std::copy(image.begin(), image.begin() + static_cast<long>(c.written), expected.begin());
        EXPECT_EQ(Eeprom(0, 8), expected);
        ExpectBackAtTheChip();
        board().failRequest(0);
    }

    // A byte that does not hold what was written is found by the read back.
    board().setEeprom(0, before);
    // The hook is asked once per word in this download: four times for the reads and four for the
    // writes. The ninth call thus falls after the last write and before anything is read back.
    int asked = 0;
    EepromHooks hooks;
    hooks.cancelled = [&] {
        // Before the first read back, the EEPROM loses byte 5 (a worn cell).
        if (++asked == 9)
            board().setEeprom(5, {static_cast<std::uint8_t>(image[5] ^ 1)});
        return false;
    };
    const DownloadResult worn = DownloadFirmwareChanges(image, hooks);
    EXPECT_EQ(worn.outcome, DownloadOutcome::VerifyFailed);
    // Byte 5 is the upper half of the word at 4, so the mismatch is located to the byte although
    // the reading goes by words.
    EXPECT_EQ(worn.firstMismatch, std::optional<std::size_t>(5));
    ExpectBackAtTheChip();

    // Cancelled while reading, nothing was written.
    board().setEeprom(0, before);
    // Two words are read and the third call stops the run, while it is still comparing and before
    // its first write.
    asked = 0;
    const DownloadResult cancelled =
        DownloadFirmwareChanges(image, Recording([&] { return ++asked > 2; }));
    EXPECT_EQ(cancelled.outcome, DownloadOutcome::Cancelled);
    EXPECT_EQ(cancelled.stoppedIn, EepromPhase::Reading);
    EXPECT_EQ(cancelled.bytesWritten, 0u);
    EXPECT_EQ(Eeprom(0, 8), before);
    ExpectBackAtTheChip();
}

TEST_F(EepromOpsTest, RangeReadBringsBackWhatCameThrough) {
    // 0xFFF0 plus 16 is exactly 0x10000, so this range ends on the EEPROM's last byte and must
    // still be accepted.
    board().setEeprom(0xFFF0, Pattern(16, 0xE0));
    EepromReadResult top = ReadEeprom(0xFFF0, 16, Recording());
    EXPECT_TRUE(top.complete);
    EXPECT_EQ(top.bytes, Pattern(16, 0xE0));
    EXPECT_EQ(progress.back(), Progress(16, 16, EepromPhase::Reading));
    ExpectBackAtTheChip();

    board().clearLog();
    // One byte more would run past the end. The second call asks for no bytes at all, yet is
    // refused because its start already lies beyond the end.
    EXPECT_TRUE(ReadEeprom(0xFFF0, 17).refused);
    EXPECT_TRUE(ReadEeprom(kEepromBytes + 1, 0).refused);
    EXPECT_TRUE(board().log().empty());

    // A range read spends one request on each byte, so a failure at the fourth leaves the three
    // bytes before it, and those are returned with the result marked incomplete.
    board().failRequest(4);
    const EepromReadResult partial = ReadEeprom(0x100, 32);
    EXPECT_FALSE(partial.complete);
    EXPECT_EQ(partial.bytes, Eeprom(0x100, 3));
    ExpectBackAtTheChip();
}

TEST_F(EepromOpsTest, SingleBytesComeBackAsValues) {
    ASSERT_TRUE(WriteEepromByte(0x1234, 0x5A));
    EXPECT_EQ(Eeprom(0x1234, 1), Bytes{0x5A});
    EXPECT_EQ(ReadEepromByte(0x1234), std::optional<std::uint8_t>(0x5A));
    // A failed read gives no value, which keeps it apart from any byte the EEPROM could hold.
    board().failRequest(1);
    EXPECT_EQ(ReadEepromByte(0x1234), std::nullopt);
    board().failRequest(2); // the write after its priming read
    EXPECT_FALSE(WriteEepromByte(0x1234, 0x00));
    // The failed write left the earlier value in place.
    EXPECT_EQ(Eeprom(0x1234, 1), Bytes{0x5A});
    ExpectBackAtTheChip();
}

} // namespace
