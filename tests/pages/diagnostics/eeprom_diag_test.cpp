// SPDX-License-Identifier: MIT
// The EEPROM diagnostic page against the simulated board: single bytes and the firmware download.
#include "model/eeprom_window.h"
#include "pages/diagnostics/eeprom_diag_page.h"
#include "pages/diagram/orvane_page.h"
#include "resources/eeprom_diag_ids.h"
#include "tests/pages/diagnostics/diag_fixture.h"
#include "tests/support/ui/image_checks.h"
#include "tests/support/ui/paint_counter.h"
#include "tests/support/ui/ui.h"

#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <numeric>
#include <sys/stat.h>

namespace {

using namespace diagtest;
using uitest::Click;
using uitest::SetText;
using uitest::Text;

constexpr char kSucceeded[] = "Firmware download successfull!";
constexpr char kWriteFailed[] = "Unable to write firmware to eeprom!";
constexpr char kReadBackFailed[] = "Unable to read back firmware from eeprom!";
constexpr char kVerifyFailed[] = "Verification failed!";

constexpr int kWrite = kModeEepromSlow;
constexpr int kRead = kModeEepromFast;

// What the download showed at each change of the bar.
struct ProgressStep {
    int value;
    QString status;
    std::size_t bytesWritten; // EEPROM writes the board had seen by then
    bool shown;
    bool windowOpen;
    bool operator==(const ProgressStep&) const = default;
};

void PrintTo(const ProgressStep& s, std::ostream* out) {
    *out << "{" << s.value << ", \"" << s.status.toStdString() << "\", " << s.bytesWritten << ", "
         << s.shown << ", " << s.windowOpen << "}";
}

class EepromDiagTest : public DiagPageTest {
protected:
    void Run(const std::function<void()>& body) {
        uitest::RunInSheet({&page}, [&](CPropertySheet&) { body(); });
    }

    // Picks the file and downloads it, recording every change of the bar.
    void Download(const std::optional<std::string>& path) {
        seams.AnswerNextOpenFile(path ? std::optional<QString>(QString::fromStdString(*path))
                                      : std::nullopt);
        auto* bar = uitest::ControlAs<QProgressBar>(page, IDC_DOWNLOAD_PROGRESS);
        ASSERT_NE(bar, nullptr);
        const QMetaObject::Connection watch =
            QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
                progress.push_back({value, Text(page, IDC_DOWNLOAD_STATUS),
                                    SentTo(board(), kEeprom, 0x93).size(), bar->isVisible(),
                                    EepromWindow::IsOpen()});
                if (onProgress) {
                    onProgress(progress.back());
                }
            });
        Click(page, IDC_DOWNLOAD_FIRMWARE);
        QObject::disconnect(watch);
    }

    void ExpectIdle() {
        EXPECT_EQ(Text(page, IDC_DOWNLOAD_STATUS), "   ");
        EXPECT_FALSE(uitest::IsShown(page, IDC_DOWNLOAD_PROGRESS));
        EXPECT_FALSE(EepromWindow::IsOpen());
        EXPECT_EQ(g_chipAddress, kChip);
        EXPECT_EQ(g_busMode, ChipModeFromClock(g_fastClock));
    }

    EepromDiag page;
    std::vector<ProgressStep> progress;
    std::function<void(const ProgressStep&)> onProgress;
};

TEST_F(EepromDiagTest, StartsIdleWithTheDefaultTexts) {
    Run([&] {
        EXPECT_EQ(Text(page, IDC_EEPROM_ADDRESS), "0000");
        EXPECT_EQ(Text(page, IDC_EEPROM_DATA), "FF");
        ExpectIdle();
    });
    EXPECT_TRUE(SentRequests(board()).empty());
}

TEST_F(EepromDiagTest, ReadByteReadsTheSixteenBitAddressAndReturnsToTheChip) {
    board().setEeprom(0xA000, {0x5A, 0x77});
    Run([&] {
        SetText(page, IDC_EEPROM_ADDRESS, "1A000");
        Click(page, IDC_READ_BYTE);
        EXPECT_EQ(Text(page, IDC_EEPROM_DATA), "5A");
        EXPECT_EQ(Text(page, IDC_EEPROM_ADDRESS), "1A000");
        EXPECT_EQ(SentRequests(board()), (std::vector<Sent>{ByteRead(kEeprom, kRead, 0xA000),
                                                            ByteRead(kChip, 0x82, 0xA000)}));
        ExpectIdle();
    });
}

// A read that fails has no byte to show: the data text keeps what it held, and the page still
// returns to the chip.
TEST_F(EepromDiagTest, ReadByteThatFailsLeavesTheDataText) {
    Run([&] {
        SetText(page, IDC_EEPROM_DATA, "3c");
        board().failRequest(1);
        Click(page, IDC_READ_BYTE);
        EXPECT_EQ(Text(page, IDC_EEPROM_DATA), "3c");
        EXPECT_EQ(SentRequests(board()).back(), ByteRead(kChip, 0x82, 0));
        ExpectIdle();
    });
    EXPECT_TRUE(seams.messages.empty());
}

// The write carries no mode, so a discarded read at the same address comes first; afterwards the
// chip is addressed with the mode of the current clock choice.
TEST_F(EepromDiagTest, WriteBytePrimesTheModeThenWritesAndReturnsAtTheSlowClock) {
    g_fastClock = 0;
    g_busMode = kModeChipSlow;
    Run([&] {
        SetText(page, IDC_EEPROM_ADDRESS, "0010");
        SetText(page, IDC_EEPROM_DATA, "1FF");
        Click(page, IDC_WRITE_BYTE);
        EXPECT_EQ(SentRequests(board()), (std::vector<Sent>{ByteRead(kEeprom, kWrite, 0x10),
                                                            ByteWrite(kEeprom, 0xFF, 0x10),
                                                            ByteRead(kChip, kModeChipSlow, 0x10)}));
        EXPECT_EQ(board().eeprom(0x10, 1), std::vector<std::uint8_t>{0xFF});
        EXPECT_EQ(Text(page, IDC_EEPROM_ADDRESS), "0010");
        EXPECT_EQ(Text(page, IDC_EEPROM_DATA), "1FF");
        ExpectIdle();
    });
}

TEST_F(EepromDiagTest, EmptyFileReadsOnceOnEachSide) {
    const std::string path = FirmwareFile({});
    Run([&] {
        Download(path);
        ExpectIdle();
    });
    EXPECT_EQ(seams.messages, std::vector<QString>{kSucceeded});
    EXPECT_EQ(SentRequests(board()),
              (std::vector<Sent>{ByteRead(kEeprom, kWrite, 0), ByteRead(kChip, 0x82, 0)}));
    EXPECT_TRUE(progress.empty());
}

// Three bytes: the addresses, the bar's exact values in both passes, the window held open through
// the outcome box, and the closing read at the byte count.
TEST_F(EepromDiagTest, ThreeByteFileIsWrittenVerifiedAndReported) {
    const std::string path = FirmwareFile({0xAA, 0xBB, 0xCC});
    bool windowOpenInBox = false;
    std::vector<Sent> sentBeforeBox;
    seams.WhileMessageBox([&](const QString&) {
        windowOpenInBox = EepromWindow::IsOpen() && g_chipAddress == kEeprom && g_busMode == kWrite;
        sentBeforeBox = SentRequests(board());
        EXPECT_EQ(Text(page, IDC_DOWNLOAD_STATUS), "Verifying eeprom");
    });
    Run([&] {
        Download(path);
        ExpectIdle();
    });
    EXPECT_EQ(seams.messages, std::vector<QString>{kSucceeded});
    EXPECT_TRUE(windowOpenInBox);
    const std::vector<Sent> eepromSide = {
        ByteRead(kEeprom, kWrite, 0), ByteWrite(kEeprom, 0xAA, 0),  ByteWrite(kEeprom, 0xBB, 1),
        ByteWrite(kEeprom, 0xCC, 2),  ByteRead(kEeprom, kWrite, 0), ByteRead(kEeprom, kWrite, 1),
        ByteRead(kEeprom, kWrite, 2),
    };
    EXPECT_EQ(sentBeforeBox, eepromSide);
    std::vector<Sent> all = eepromSide;
    all.push_back(ByteRead(kChip, 0x82, 3));
    EXPECT_EQ(SentRequests(board()), all);
    EXPECT_EQ(board().eeprom(0, 3), (std::vector<std::uint8_t>{0xAA, 0xBB, 0xCC}));

    // 0 after the first byte is no change from the start; every step inside the window.
    const std::vector<ProgressStep> expected = {
        {33, "Writing to eeprom", 2, true, true}, {66, "Writing to eeprom", 3, true, true},
        {0, "Verifying eeprom", 3, true, true},   {33, "Verifying eeprom", 3, true, true},
        {66, "Verifying eeprom", 3, true, true},  {100, "Verifying eeprom", 3, true, true},
    };
    EXPECT_EQ(progress, expected);
}

// The bar is back at 0 before it is shown again, so the last download's 100 never flashes up.
// With the block-diagram page ticking behind it, nothing but the download reaches the board while
// the outcome box is up; once the window is closed the tick reads the chip again.
TEST_F(EepromDiagTest, BlockDiagramTickStaysOffThroughTheOutcomeBox) {
    COrvane diagram;
    const std::string path = FirmwareFile({0xAA, 0xBB, 0xCC});
    std::vector<Sent> sentDuringBox = {{0, 0, 0}};
    seams.WhileMessageBox([&](const QString&) {
        board().clearLog();
        uitest::PumpEvents(1300);
        sentDuringBox = SentRequests(board());
    });
    std::size_t chipReadsAfter = 0;
    uitest::RunInSheet({&diagram, &page}, [&](CPropertySheet& sheet) {
        uitest::ClickTab(sheet, 1);
        Download(path);
        board().clearLog();
        uitest::PumpEvents(1300);
        chipReadsAfter = SentTo(board(), kChip, 0x92).size();
    });
    EXPECT_EQ(seams.messages, std::vector<QString>{kSucceeded});
    EXPECT_TRUE(sentDuringBox.empty());
    EXPECT_GE(chipReadsAfter, 8u) << "the tick reads the whole image once the window is closed";
}

// While the download runs, the whole window is kept painted, not only the status line and the
// bar: the window system's word that an area must be painted again (here: the window shown
// anew, as a closed file dialog uncovers the page) is acted on before the download ends.
TEST_F(EepromDiagTest, RestOfTheWindowIsRepaintedWhileTheDownloadRuns) {
    const std::string path = FirmwareFile({0xAA, 0xBB, 0xCC});
    int paintsBeforeTheEnd = -1;
    std::unique_ptr<uitest::PaintCounter> counter;
    seams.WhileMessageBox([&](const QString&) { paintsBeforeTheEnd = counter->paints; });
    Run([&] {
        uitest::PumpEvents(50);
        QWidget* button = uitest::Control(page, IDC_READ_BYTE);
        ASSERT_NE(button, nullptr);
        counter = std::make_unique<uitest::PaintCounter>(button);
        QWidget* window = button->window();
        window->hide();
        window->show();
        Download(path);
        ExpectIdle();
    });
    EXPECT_EQ(seams.messages, std::vector<QString>{kSucceeded});
    EXPECT_GE(paintsBeforeTheEnd, 1);
}

TEST_F(EepromDiagTest, SecondDownloadStartsTheBarFromZero) {
    const std::string path = FirmwareFile({0x01, 0x02});
    Run([&] {
        Download(path);
        progress.clear();
        board().clearLog();
        Download(path);
    });
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), (ProgressStep{0, "Writing to eeprom", 0, false, false}));
    EXPECT_EQ(progress.back().value, 100);
    EXPECT_EQ(seams.messages, (std::vector<QString>{kSucceeded, kSucceeded}));
}

// The EEPROM changes under the download between the passes: the read-back stops at the first
// byte that differs.
TEST_F(EepromDiagTest, MismatchStopsTheReadBack) {
    const std::string path = FirmwareFile({0xAA, 0xBB, 0xCC});
    onProgress = [&](const ProgressStep& step) {
        if (step.status == "Verifying eeprom" && step.value == 0) {
            board().setEeprom(1, {0x00});
        }
    };
    Run([&] {
        Download(path);
        ExpectIdle();
    });
    EXPECT_EQ(seams.messages, std::vector<QString>{kVerifyFailed});
    EXPECT_EQ(SentTo(board(), kEeprom, 0x92),
              (std::vector<Sent>{ByteRead(kEeprom, kWrite, 0), ByteRead(kEeprom, kWrite, 0),
                                 ByteRead(kEeprom, kWrite, 1)}));
    EXPECT_EQ(SentRequests(board()).back(), ByteRead(kChip, 0x82, 1));
}

TEST_F(EepromDiagTest, WithoutABridgeTheFirstByteFails) {
    const std::string path = FirmwareFile({0xAA, 0xBB, 0xCC});
    Pyxa_CloseUsbDevice();
    Run([&] {
        Download(path);
        ExpectIdle();
    });
    EXPECT_EQ(seams.messages, std::vector<QString>{kWriteFailed});
    EXPECT_TRUE(progress.empty()) << "no byte was written";
    EXPECT_TRUE(SentRequests(board()).empty());
}

// A transfer that fails ends its pass there: what was written stays, nothing after it is sent,
// and the closing read is at the byte count reached.
TEST_F(EepromDiagTest, FailuresStopTheDownloadAtTheFailingByte) {
    struct Case {
        int failingRequest; // counted from the mode-carrying read, which is request 1
        const char* message;
        std::vector<std::uint8_t> eepromAfter;
        std::size_t readsBack;
        int closingSubaddress;
    };
    const std::vector<std::uint8_t> image = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    const std::vector<std::uint8_t> old(8, 0x11);
    const Case cases[] = {
        // The 5th byte's write: bytes 1 to 4 are in, the rest is the old content.
        {1 + 5, kWriteFailed, {0xA0, 0xA1, 0xA2, 0xA3, 0x11, 0x11, 0x11, 0x11}, 0, 4},
        {1 + 1, kWriteFailed, old, 0, 0},
        // The read-back of address 2.
        {1 + 8 + 3, kReadBackFailed, image, 3, 2},
    };
    const std::string path = FirmwareFile(image);
    Run([&] {
        for (const Case& c : cases) {
            board().setEeprom(0, old);
            board().clearLog();
            seams.messages.clear();
            board().failRequest(c.failingRequest);
            Download(path);
            EXPECT_EQ(seams.messages, std::vector<QString>{c.message});
            EXPECT_EQ(board().eeprom(0, 8), c.eepromAfter) << c.failingRequest;
            // The mode-carrying read, then the read-back including the one that failed.
            EXPECT_EQ(SentTo(board(), kEeprom, 0x92).size(), 1 + c.readsBack) << c.failingRequest;
            EXPECT_EQ(SentRequests(board()).back(), ByteRead(kChip, 0x82, c.closingSubaddress));
            ExpectIdle();
            board().failRequest(0);
        }
    });
}

TEST_F(EepromDiagTest, CancelReturnsToTheChipWithoutTouchingTheEeprom) {
    g_fastClock = 0;
    g_busMode = kModeChipSlow;
    Run([&] {
        Download(std::nullopt);
        ExpectIdle();
    });
    ASSERT_EQ(seams.openFileRequests.size(), 1u);
    const OpenFileRequest& asked = seams.openFileRequests[0];
    EXPECT_EQ(asked.initialName, "OrvaneFw.bin");
    EXPECT_EQ(asked.defaultExt, "*.bin");
    EXPECT_EQ(asked.filter, "");
    EXPECT_EQ(asked.flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    EXPECT_TRUE(seams.messages.empty());
    EXPECT_EQ(SentRequests(board()), std::vector<Sent>{ByteRead(kChip, kModeChipSlow, 0)});
}

// Files the download cannot take whole: refused before the EEPROM is addressed.
TEST_F(EepromDiagTest, FilesThatCannotBeTakenWholeAreRefusedBeforeWriting) {
    std::vector<std::uint8_t> oversized(65537);
    std::iota(oversized.begin(), oversized.end(), 0);
    struct Case {
        std::string path;
        const char* message;
        std::vector<Sent> sent;
    };
    const std::vector<Sent> closing = {ByteRead(kChip, 0x82, 0)};
    const std::string fifo = files.filePath("image.fifo").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Case cases[] = {
        // Nobody writes to it: refused as unreadable instead of holding the page in the open.
        {fifo, "Unable to read firmware file!", closing},
        {FirmwareFile(oversized, "big.bin"), "Firmware file is larger than the eeprom!", closing},
        // A directory opens but cannot be read.
        {files.path().toStdString(), "Unable to read firmware file!", closing},
        {files.filePath("missing.bin").toStdString(), "Unable to open firmware file!", {}},
    };
    const std::vector<std::uint8_t> before = board().eeprom(0, 65536);
    Run([&] {
        for (const Case& c : cases) {
            board().clearLog();
            seams.messages.clear();
            Download(c.path);
            EXPECT_EQ(seams.messages, std::vector<QString>{c.message});
            EXPECT_EQ(SentRequests(board()), c.sent) << c.message;
            ExpectIdle();
        }
    });
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(board().eeprom(0, 65536), before);
}

// The largest file the EEPROM holds fills all of it, configuration slots included, and its
// byte count wraps to chip sub-address 0 for the closing read.
TEST_F(EepromDiagTest, FileOfTheWholeEepromIsWrittenAndVerified) {
    std::vector<std::uint8_t> image(65536);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>((i * 7 + (i >> 8)) & 0xFF);
    }
    const std::string path = FirmwareFile(image);
    Run([&] {
        Download(path);
        ExpectIdle();
    });
    EXPECT_EQ(seams.messages, std::vector<QString>{kSucceeded});
    EXPECT_TRUE(board().eeprom(0, 65536) == image);
    EXPECT_EQ(SentRequests(board()).back(), ByteRead(kChip, 0x82, 0));
}

} // namespace

namespace {

TEST_F(EepromDiagTest, Screenshots) {
    std::vector<std::uint8_t> image(200, 0x5A);
    const std::string path = FirmwareFile(image);
    uitest::RunInSheet({&page}, [&](CPropertySheet& sheet) {
        onProgress = [&](const ProgressStep& step) {
            if (step.status == "Writing to eeprom" && step.value == 60) {
                EXPECT_FALSE(uitest::SaveScreenshot(*sheet.GetSafeHwnd(), "eeprom_diag_downloading")
                                 .isEmpty());
            }
        };
        Download(path);
        SetText(page, IDC_EEPROM_ADDRESS, "1A000");
        Click(page, IDC_READ_BYTE);
        EXPECT_FALSE(uitest::SaveScreenshot(*sheet.GetSafeHwnd(), "eeprom_diag_page").isEmpty());
    });
}

// The line beside the bar: bytes, percentage, and the time left at the pass's rate so far.
TEST(DownloadProgressText, BytesPercentAndTimeLeft) {
    using std::chrono::milliseconds;
    const struct {
        std::size_t done, total;
        int elapsedMs;
        const char* text;
    } cases[] = {
        {0, 4096, 0, "0 of 4096 bytes (0%)"},
        {1024, 4096, 1000, "1024 of 4096 bytes (25%), about 3 s left"},
        {1, 3, 0, "1 of 3 bytes (33%)"}, // no time measured yet
        {100, 6000, 1000, "100 of 6000 bytes (1%), about 59 s left"},
        {10, 6000, 1000, "10 of 6000 bytes (0%), about 9 min 59 s left"},
        {4095, 4096, 4095, "4095 of 4096 bytes (99%), about 1 s left"},
        {4096, 4096, 5000, "4096 of 4096 bytes (100%)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DownloadProgressText(c.done, c.total, milliseconds(c.elapsedMs)), c.text);
    }
}

// While the bar is up the line beside it is too, with the bytes of the pass so far; it ends
// each pass at 100% and goes with the bar. It fits its line at the page's scale with the
// longest text a 64 KiB image can give.
TEST_F(EepromDiagTest, ProgressTextFollowsBothPassesBesideTheBar) {
    std::vector<std::uint8_t> bytes(300);
    std::iota(bytes.begin(), bytes.end(), 0);
    const std::string path = FirmwareFile(bytes);
    std::vector<QString> texts; // at each change of the bar
    bool shotTaken = false;
    onProgress = [&](const ProgressStep& step) {
        EXPECT_EQ(uitest::IsShown(page, IDC_DOWNLOAD_PROGRESS_TEXT), step.shown);
        texts.push_back(Text(page, IDC_DOWNLOAD_PROGRESS_TEXT));
        if (!shotTaken && step.value == 50) {
            shotTaken = true;
            uitest::SaveScreenshot(*page.GetSafeHwnd()->window(),
                                   "eeprom_progress_text_x" +
                                       QString::number(uitest::ScaleFactor()));
        }
    };
    std::vector<QString> inBox;
    seams.WhileMessageBox(
        [&](const QString&) { inBox.push_back(Text(page, IDC_DOWNLOAD_PROGRESS_TEXT)); });
    Run([&] {
        EXPECT_FALSE(uitest::IsShown(page, IDC_DOWNLOAD_PROGRESS_TEXT));
        Download(path);
        EXPECT_FALSE(uitest::IsShown(page, IDC_DOWNLOAD_PROGRESS_TEXT)) << "gone with the bar";

        auto* label = uitest::ControlAs<QLabel>(page, IDC_DOWNLOAD_PROGRESS_TEXT);
        ASSERT_NE(label, nullptr);
        const QString longest = "65536 of 65536 bytes (100%), about 59 min 59 s left";
        const QRect needed = label->fontMetrics().boundingRect(
            label->contentsRect(), static_cast<int>(label->alignment()), longest);
        EXPECT_TRUE(label->contentsRect().contains(needed));
    });
    EXPECT_EQ(seams.messages, std::vector<QString>{kSucceeded});
    EXPECT_TRUE(shotTaken);
    const QRegularExpression line("^(\\d+) of 300 bytes \\((\\d+)%\\)(, about .* left)?$");
    ASSERT_FALSE(texts.empty());
    for (const QString& text : texts) {
        const QRegularExpressionMatch m = line.match(text);
        ASSERT_TRUE(m.hasMatch()) << text.toStdString();
        EXPECT_EQ(m.captured(2).toInt(), m.captured(1).toInt() * 100 / 300);
    }
    // The verify pass ends with every byte counted, and the box comes up over that line.
    EXPECT_EQ(inBox, std::vector<QString>{"300 of 300 bytes (100%)"});
}

} // namespace
