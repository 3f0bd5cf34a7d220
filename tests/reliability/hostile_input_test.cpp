// SPDX-License-Identifier: MIT
// Hostile and odd input as the program meets it: start-up directories that are awkward to name, a
// board that takes requests and never answers, and texts far longer than any field is meant for.
#include <gtest/gtest.h>

#include <QString>
#include <poll.h>
#include <pyxalink/pyxalink.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/eval_app.h"
#include "framework/afx.h"
#include "model/bus_addressing.h"
#include "model/register_image.h"
#include "pages/diagnostics/eeprom_diag_page.h"
#include "pages/diagnostics/i2c_diag_page.h"
#include "pages/diagnostics/micro_ports_page.h"
#include "pages/diagram/led.h"
#include "pages/diagram/orvane_page.h"
#include "pages/registers/orvane_registers_page.h"
#include "resources/dialogs_ids.h"
#include "resources/eeprom_diag_ids.h"
#include "resources/i2c_diag_ids.h"
#include "resources/micro_ports_ids.h"
#include "resources/orvane_ids.h"
#include "resources/orvane_registers_ids.h"
#include "tests/reliability/library_calls.h"
#include "tests/support/sim/sim_board.h"
#include "tests/support/ui/seam_recorder.h"
#include "tests/support/ui/ui.h"

namespace {

namespace fs = std::filesystem;
using reliability::Calls;
using reliability::Fn;
using Clock = std::chrono::steady_clock;

constexpr int kLong = 10'000;

// The longest a request may take before the library gives it up.
constexpr auto kRequestBound = std::chrono::milliseconds(1000);

// OnTimer is reached by naming it through the derived class, which is what the language asks for a
// protected member. The pointer is then applied to a plain COrvane, so a test can run a tick on a
// page it made itself. The argument 1 is the timer id that the tests kill.
struct TickAccess : COrvane {
    static void Tick(COrvane& page) { (page.*(&TickAccess::OnTimer))(1); }
};

// A control that is absent or is no CLed records a failure and reads as off, so a wrong id cannot
// pass for a dark LED.
bool LedOn(COrvane& page, int id) {
    auto* led = dynamic_cast<CLed*>(page.GetDlgItem(id));
    EXPECT_NE(led, nullptr) << id;
    return led && led->IsOn();
}

// A fresh private directory, removed with its contents.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the final name over the six X characters in place, hence a mutable string
        // rather than a temporary path.
        std::string pattern = (fs::temp_directory_path() / "cb-odd-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path = pattern;
        else
            ADD_FAILURE() << "cannot make " << pattern;
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Gives bare file names in whatever order the iterator yields them, so a directory of several
// entries would need sorting before a comparison.
std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

// ---------------------------------------------------------------------------------------------
// Start-up in awkwardly named directories, with no board to be found: the directory is captured
// whole and handed to the driver hand-over, which leaves everything as it was.

struct OddDirectory {
    // Becomes the suffix of the test name, where googletest takes only letters, digits and
    // underscores; the awkward characters belong in leaf.
    const char* name;
    // Has to be a single path component: with a slash in it create_directory would find no parent
    // and the listing of the base directory would no longer match.
    const char* leaf;
};

// googletest picks this up by overload lookup. Without it a failure would print the raw bytes of
// the two pointers.
void PrintTo(const OddDirectory& d, std::ostream* os) {
    *os << d.name;
}

class StartUpDirectory : public ::testing::TestWithParam<OddDirectory> {
protected:
    // The test body's TempDir objects are gone by now, so the process still stands in a deleted
    // directory. Moving to an absolute path gives the next test a valid one to start from.
    void TearDown() override {
        if (::chdir("/") != 0)
            ADD_FAILURE() << "cannot leave the directory";
    }
    uitest::SeamRecorder seams;
};

TEST_P(StartUpDirectory, IsCapturedWholeAndHandedOverHarmlessly) {
    // Stays empty, so the search for a device finds nothing in it.
    TempDir devices;
    TempDir base;
    ::setenv("PYXALINK_DEVICE_DIR", devices.path.c_str(), 1);
    ASSERT_TRUE(fs::create_directory(base.path / GetParam().leaf));
    // Symbolic links are resolved first, since the path the system reports for the current
    // directory has none and the comparisons below are by exact text.
    const fs::path work = fs::canonical(base.path / GetParam().leaf);
    ASSERT_EQ(::chdir(work.c_str()), 0);

    // The call log outlives a single test, so entries left by an earlier case must go before this
    // one counts its installs.
    Calls().clear();
    seams.OnNextModal([](CWnd&) {});
    EXPECT_FALSE(theApp.InitInstance());

    EXPECT_EQ(g_workDir, work.string());
    // The directories are gathered in a list so that one comparison covers both count and content:
    // no install, a second one or a shortened path each fail it.
    std::vector<std::string> installs;
    for (const reliability::Call& c : Calls())
        if (c.fn == Fn::Install)
            installs.push_back(c.directory);
    EXPECT_EQ(installs, std::vector<std::string>{work.string()});
    // Nothing made, nothing removed, and no command line was run on the way.
    EXPECT_EQ(Listing(work), std::vector<std::string>{});
    // Looks one level up as well: a name split or rewritten on the way could create an entry
    // beside the directory rather than inside it.
    EXPECT_EQ(Listing(base.path), std::vector<std::string>{GetParam().leaf});
    EXPECT_TRUE(seams.messages.empty());
}

// In the ShellCharacters case a shell expanding the name would run touch and leave a file called
// pwned, which the listings would show. The lambda puts the name in place of the index googletest
// would otherwise append.
INSTANTIATE_TEST_SUITE_P(Names, StartUpDirectory,
                         ::testing::Values(OddDirectory{"Spaces", " a dir  with spaces "},
                                           OddDirectory{"NonAscii", "Ünïcödé-日本語-✓"},
                                           OddDirectory{"ShellCharacters",
                                                        "$(touch pwned);`touch pwned`|&'\"*?<>"},
                                           OddDirectory{"LeadingDash", "-rf --help"},
                                           OddDirectory{"ControlCharacters", "line\nbreak\ttab"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A board that accepts the connection, takes every request and never answers.

class SilentBoard {
public:
    // The steps run in order and stop at the first that fails. The thread is then not started, and
    // the destructor only closes the descriptors that were opened.
    explicit SilentBoard(const fs::path& socketPath) {
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The structure is zeroed and one byte is held back, so the path stays terminated. A path
        // too long for the field is bound under its cut name, and the chmod on the full path then
        // fails and reports it.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (m_listen < 0 || ::pipe(m_stop) != 0 ||
            ::bind(m_listen, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(m_listen, 8) != 0) {
            ADD_FAILURE() << "cannot listen on " << socketPath;
            return;
        }
        // Started last, because Serve reads the listening socket and the stop pipe without a lock;
        // neither changes again until the thread has been joined.
        m_thread = std::thread([this] { Serve(); });
    }
    ~SilentBoard() {
        if (m_thread.joinable()) {
            const char stop = 1;
            // Serve waits in poll without a timeout, so a byte in the pipe is what wakes it. The
            // join has to come before the closes, or the thread could poll descriptors that are
            // already closed or reused.
            if (::write(m_stop[1], &stop, 1) != 1)
                ADD_FAILURE() << "cannot stop the silent board";
            m_thread.join();
        }
        for (int fd : {m_listen, m_stop[0], m_stop[1]})
            if (fd >= 0)
                ::close(fd);
    }
    SilentBoard(const SilentBoard&) = delete;
    SilentBoard& operator=(const SilentBoard&) = delete;

private:
    // Takes the connections and reads what comes, so that nothing but the missing answer stalls.
    void Serve() {
        // Owned by the serving thread alone, so it needs no lock.
        std::vector<int> clients;
        for (;;) {
            // Rebuilt on each round: slot 0 is the stop pipe, slot 1 the listener, and the clients
            // follow from slot 2.
            std::vector<pollfd> fds{{m_stop[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
            for (int c : clients)
                fds.push_back({c, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0)
                break;
            if (fds[0].revents != 0)
                break;
            if (fds[1].revents & POLLIN) {
                // A new client joins the list but not this round's fds, so it is first polled on
                // the next round.
                const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0)
                    clients.push_back(c);
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                // The size sets no limit on a request: poll reports the socket again while bytes
                // remain, and the rest is read on later rounds.
                char sink[64];
                if ((fds[i].revents & (POLLIN | POLLHUP)) &&
                    ::read(fds[i].fd, sink, sizeof sink) <= 0) {
                    ::close(fds[i].fd);
                    // The loop walks fds, not clients, so erasing here upsets no index. Accepting
                    // came earlier in the round, so no new client can carry the number just
                    // closed.
                    clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
                }
            }
        }
        for (int c : clients)
            ::close(c);
    }

    // -1 marks a descriptor that was never opened, which the destructor skips; the same holds for
    // both ends of the pipe.
    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

class SilentBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("PYXALINK_DEVICE_DIR", devices.path.c_str(), 1);
        // Opening has to succeed although nothing answers. If it fails, googletest skips the test
        // body but still runs TearDown.
        ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
        // Addressed as start-up leaves it with the straps at 0.
        g_fastClock = 1;
        // The program's globals and the library's own setting are given the same address and mode.
        // The globals outlive a test, so they are set afresh for each one.
        g_busMode = kModeChipFast;
        g_chipAddress = 0xD0;
        Pyxa_SetI2CDeviceAddress(0xD0, kModeChipFast);
    }
    void TearDown() override { Pyxa_CloseUsbDevice(); }

    // Declared ahead of the board, whose socket lies in it. Destruction runs the other way, so the
    // board's thread is stopped before the directory is removed.
    TempDir devices;
    SilentBoard silent{devices.path / "board.sock"};
    uitest::SeamRecorder seams;
};

// Each request that goes unanswered costs one bound; a tick makes at most two of them (the image
// read, then the port-3 read after the reopen) before everything else fails at once.
TEST_F(SilentBoardTest, RefreshTickReturnsWithinTheBoundAndShowsTheLinkError) {
    COrvane page;
    uitest::RunInSheet({&page}, [&](CPropertySheet&) {
        // With the page's own timer stopped, the ticks made below are the ones that get timed.
        page.KillTimer(1);
        // The second tick starts from the failed link the first one left, and has to keep to the
        // same bound.
        for (int tick = 0; tick < 2; ++tick) {
            SCOPED_TRACE(tick);
            const auto start = Clock::now();
            TickAccess::Tick(page);
            // Two bounds of 1000 ms plus 1500 ms of slack: a tick has to end within 3.5 s.
            EXPECT_LT(Clock::now() - start, 2 * kRequestBound + std::chrono::milliseconds(1500));
            EXPECT_TRUE(LedOn(page, IDC_I2C_ERROR_LED) || LedOn(page, IDC_USB_ERROR_LED));
        }
    });
}

TEST_F(SilentBoardTest, DownloadEndsWithItsMessageInsteadOfHanging) {
    EepromDiag page;
    const TempDir files;
    const fs::path image = files.path / "OrvaneFw.bin";
    {
        // The inner block closes the file before the click, so its four bytes are on disk when the
        // page opens it.
        std::FILE* f = std::fopen(image.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("\x01\x02\x03\x04", f);
        std::fclose(f);
    }
    // Queued ahead of the click, because the file dialog is asked for while the click is being
    // handled.
    seams.AnswerNextOpenFile(QString::fromStdString(image.string()));
    uitest::RunInSheet({&page}, [&](CPropertySheet&) {
        const auto start = Clock::now();
        uitest::Click(page, IDC_DOWNLOAD_FIRMWARE);
        EXPECT_LT(Clock::now() - start, 3 * kRequestBound);
    });
    EXPECT_EQ(seams.messages, std::vector<QString>{"Unable to write firmware to eeprom!"});
    // The failed download must leave the chip address at the value SetUp gave it.
    EXPECT_EQ(g_chipAddress, 0xD0u);
}

// ---------------------------------------------------------------------------------------------
// Ten thousand characters in the edits of every page and dialog, then the page's operations: the
// numbers are read from the text as for a short one and cut to their field, nothing overruns.

QString Padded(const QString& digits, QChar pad = u'0') {
    // The result is kLong characters in all, padding included: "20" becomes 9,998 zeros and then
    // 20. A prefix passed in digits ends up behind the padding.
    return QString(kLong - digits.size(), pad) + digits;
}

class LongTexts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
        g_fastClock = 1;
        g_busMode = kModeChipFast;
        g_chipAddress = 0xD0;
        Pyxa_SetI2CDeviceAddress(0xD0, kModeChipFast);
    }
    void TearDown() override { Pyxa_CloseUsbDevice(); }

    void OnPage(CPropertyPage& page, const std::function<void()>& body) {
        // The body runs while the sheet is up. A failing ASSERT inside it leaves only that lambda,
        // and the test goes on after OnPage.
        uitest::RunInSheet({&page}, [&](CPropertySheet&) { body(); });
    }
    // Copies the logged requests with one code, in log order. Tests clear the log first so that
    // requests from opening the page are not counted.
    std::vector<boardsim::LogEntry> Sent(int code) {
        std::vector<boardsim::LogEntry> out;
        for (const boardsim::LogEntry& e : sim.board().log())
            if (e.request.code == code)
                out.push_back(e);
        return out;
    }

    // Built before SetUp runs, so the simulated board is there when the device is opened.
    testsupport::SimBoard sim;
    uitest::SeamRecorder seams;
};

TEST_F(LongTexts, InputFrequencyIsReadAsItsNumber) {
    sim.board().setRegisters({0, 0, 0, 0, 0x22, 0, 0, 0x05}); // P0 = 4, N = 10, M = 1
    COrvane page;
    OnPage(page, [&] {
        page.KillTimer(1);
        // The P0 output is input * N / (M * P0): 12.5 * 10 / (1 * 4) = 31.25, and -5 gives -12.5.
        // Ten thousand nines exceed a double and become infinity, which carries through; a text
        // without a number counts as 0.
        const struct {
            QString typed;
            const char* in;
            const char* p0;
        } cases[] = {
            {Padded("12.5"), "12.500", "31.250"},
            {QString(kLong, u'9'), "inf", "inf"},
            {Padded("-5", u' '), "-5.000", "-12.500"},
            {QString(kLong, u'x'), "0.000", "0.000"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.in);
            uitest::SetText(page, IDC_FREQ_IN, c.typed);
            // The output boxes are rewritten by the tick whatever was typed into them.
            for (int id : {IDC_FREQ_OUT10, IDC_FREQ_OUT_P0, IDC_FREQ_OUT_P1})
                uitest::SetText(page, id, QString(kLong, u'7'));
            TickAccess::Tick(page);
            EXPECT_EQ(uitest::Text(page, IDC_FREQ_OUT10), c.in);
            EXPECT_EQ(uitest::Text(page, IDC_FREQ_OUT_P0), c.p0);
            EXPECT_EQ(uitest::Text(page, IDC_FREQ_OUT_P1), "disabled");
            EXPECT_EQ(uitest::Text(page, IDC_FREQ_IN), c.typed);
        }
    });
}

TEST_F(LongTexts, RegisterFieldsAreCutToTheirBitsOrPromptedFor) {
    // The high bits set here belong to no edit field, so finding them in the registers after the
    // write shows that they were carried over.
    sim.board().setRegisters({0, 0xC0, 0xC0, 0xC0, 0xC0, 0, 0, 0x40});
    ASSERT_EQ(ReadRegisterImage(), 0);
    COrvaneRegisters page;
    OnPage(page, [&] {
        auto fillEdits = [&](const QString& text) {
            for (const auto& control : COrvaneRegisters::Controls())
                if (!control.check)
                    uitest::SetText(page, control.id, text);
        };
        // Twenty behind ten thousand zeros is twenty: 1-bit fields take 0, the others its low bits.
        fillEdits(Padded("20"));
        sim.board().clearLog();
        uitest::Click(page, IDC_WRITE_ORVANE_SETTINGS);
        EXPECT_TRUE(seams.messages.empty());
        const std::array<std::uint8_t, 8> r = sim.board().registers();
        // 20 is binary 10100. The six-bit field takes it whole, giving 0xD4. A four-bit field
        // keeps 0100, which is 4, so the next register reads 0xC4. The lowest bit is 0, which
        // turns the one-bit fields off.
        EXPECT_EQ(r[1], 0xC0 | 20) << "Phase Select P1 = 20, enable = 0, bits 7:6 kept";
        EXPECT_EQ(r[2], 0xC0 | 4) << "Divider P1 = 20 & 0xF, bypass and enable 0";
        EXPECT_EQ(r[6] & 0x0F, 4) << "PLL BW Select";
        EXPECT_EQ(r[7], 0x40 | 4) << "Divider M = 20 & 3 = 0, N = 4, PLL Enable 0, bit 6 kept";
        EXPECT_EQ(uitest::Text(page, IDC_REG_DIVIDER_P1), Padded("20")) << "shown as typed";

        // Ten thousand nines fit no integer: the first edit stops the exchange with the prompt, so
        // every value keeps what the page last showed and the chip gets nothing new.
        page.OnSetActive();
        fillEdits(QString(kLong, u'9'));
        uitest::Click(page, IDC_WRITE_ORVANE_SETTINGS);
        // One prompt in the whole list, although every edit holds a bad number: the exchange ends
        // at the first.
        EXPECT_EQ(seams.messages, std::vector<QString>{"Please enter an integer."});
        EXPECT_EQ(sim.board().registers(), r);
    });
}

TEST_F(LongTexts, I2cFieldsSendTheirLowBits) {
    I2cDiag page;
    OnPage(page, [&] {
        const int bytes[] = {IDC_BYTE0, IDC_BYTE1, IDC_BYTE2, IDC_BYTE3,
                             IDC_BYTE4, IDC_BYTE5, IDC_BYTE6, IDC_BYTE7};
        // The texts are read as hexadecimal. In "0x3c" behind zeros the number ends at the x, so
        // it is 0, while "0x" in front of the zeros is a prefix and 1FF is cut to FF. Ten thousand
        // F digits saturate to all ones, whose low byte is FF.
        const QString typed[] = {Padded("AB"),         QString(kLong, u'F'), Padded("1") + "0",
                                 Padded("7", u' '),    QString(kLong, u'Z'), Padded("0x3c"),
                                 "0x" + Padded("1FF"), Padded("12")};
        // As strtoul: too many digits saturate; no digit at all sends 0.
        const int sent[] = {0xAB, 0xFF, 0x10, 0x07, 0x00, 0x00, 0xFF, 0x12};
        for (int i = 0; i < 8; ++i)
            uitest::SetText(page, bytes[i], typed[i]);
        const int words[] = {IDC_WORD0, IDC_WORD1, IDC_WORD2, IDC_WORD3,
                             IDC_WORD4, IDC_WORD5, IDC_WORD6};
        for (int id : words)
            uitest::SetText(page, id, Padded("1234"));

        sim.board().clearLog();
        uitest::Click(page, IDC_WRITE_BYTES);
        uitest::Click(page, IDC_WRITE_WORDS);
        const std::vector<boardsim::LogEntry> byteWrites = Sent(0x93);
        // Asserted rather than expected, because the loop below indexes eight entries.
        ASSERT_EQ(byteWrites.size(), 8u);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(byteWrites[i].request.value & 0xFF, sent[i]) << "byte " << i;
        const std::vector<boardsim::LogEntry> wordWrites = Sent(0x99);
        ASSERT_EQ(wordWrites.size(), 7u);
        // The typed 1234 goes out with its bytes swapped: 12 in the low byte, 34 in the high one.
        for (const boardsim::LogEntry& e : wordWrites)
            EXPECT_EQ(e.request.value, 0x3412);
        EXPECT_TRUE(seams.messages.empty());

        // A read replaces every long text with the digits of what the chip holds.
        uitest::Click(page, IDC_READ_BYTES);
        uitest::Click(page, IDC_READ_WORDS);
        for (int id : bytes)
            EXPECT_EQ(uitest::Text(page, id).size(), 2);
        for (int id : words)
            EXPECT_EQ(uitest::Text(page, id).size(), 4);
    });
}

TEST_F(LongTexts, PortTextsWriteTheirLowByteOrNothing) {
    // Gives port 2 a level that is neither 0 nor FF, so that a stray write of either would show.
    sim.board().setPortInputs(2, 0x66);
    CMicroPorts page;
    OnPage(page, [&] {
        uitest::SetText(page, IDC_PORT0, Padded("5C"));
        // Blanks before the prefix are skipped, unlike zeros, so this reads as 0x1FF and its low
        // byte FF is written.
        uitest::SetText(page, IDC_PORT1, Padded("0x1FF", u' '));
        // g is no hexadecimal digit. The I2C page sends 0 for such a text, whereas here the port
        // has to stay as it was.
        uitest::SetText(page, IDC_PORT2, QString(kLong, u'g'));
        uitest::Click(page, IDC_WRITE_PORTS);
        EXPECT_EQ(sim.board().port(1), 0xFF);
        EXPECT_EQ(sim.board().port(2), 0x66) << "a text without a number writes nothing";
        EXPECT_TRUE(sim.board().powered());
        uitest::Click(page, IDC_READ_PORTS);
        EXPECT_EQ(uitest::Text(page, IDC_PORT1), "FF");
        EXPECT_EQ(uitest::Text(page, IDC_PORT2), "66");
    });
}

TEST_F(LongTexts, EepromAddressAndDataAreCutTo16And8Bits) {
    EepromDiag page;
    OnPage(page, [&] {
        // 0x1A000 cut to 16 bits is 0xA000, and the data 0x1FF cut to 8 bits is 0xFF.
        uitest::SetText(page, IDC_EEPROM_ADDRESS, Padded("1A000"));
        uitest::SetText(page, IDC_EEPROM_DATA, Padded("1FF"));
        uitest::Click(page, IDC_WRITE_BYTE);
        EXPECT_EQ(sim.board().eeprom(0xA000, 1), std::vector<std::uint8_t>{0xFF});
        // Changed behind the page's back, so the 3C shown after the read can only have come from
        // the EEPROM and not from what was typed or written.
        sim.board().setEeprom(0xA000, {0x3C});
        uitest::Click(page, IDC_READ_BYTE);
        EXPECT_EQ(uitest::Text(page, IDC_EEPROM_DATA), "3C");
        EXPECT_EQ(uitest::Text(page, IDC_EEPROM_ADDRESS), Padded("1A000"));
        // Byte access to the EEPROM must leave the chip's address and bus mode as they were for
        // the other pages.
        EXPECT_EQ(g_chipAddress, 0xD0u);
        EXPECT_EQ(g_busMode, kModeChipFast);
    });
}

TEST_F(LongTexts, DialogEditFieldsReachTheButtonWhole) {
    COrvane page;
    OnPage(page, [&] {
        page.KillTimer(1);
        const QString typed = QString(kLong, u'8');
        // Queued before the click, since the click returns only once the dialog has closed.
        seams.OnNextModal([&](CWnd& dialog) {
            uitest::SetText(dialog, IDC_DIVIDER_LIST, typed);
            uitest::Click(dialog, IDOK);
        });
        uitest::Click(page, IDC_DIVIDER_M);
        EXPECT_EQ(uitest::Text(page, IDC_DIVIDER_M), "Divider\nM=" + typed);

        seams.OnNextModal([&](CWnd& dialog) {
            for (int id : {IDC_P0_PHASE, IDC_P1_PHASE, IDC_PLL_BANDWIDTH})
                uitest::SetText(dialog, id, typed);
            uitest::Click(dialog, IDOK);
        });
        // Drops the requests made so far, so that the eight counted below, one for each register
        // byte, come from this dialog's OK.
        sim.board().clearLog();
        uitest::Click(page, IDC_PLL_SETTINGS);
        EXPECT_EQ(Sent(0x93).size(), 8u) << "OK writes the image whatever the edit fields hold";
        EXPECT_TRUE(seams.messages.empty());
    });
}

// The suite runs a second time under LC_ALL=de_DE.UTF-8; that run means something only if the
// locale is really in force (Qt takes it from the environment when the application starts).
TEST(GermanLocale, IsInForceWhenAsked) {
    const char* all = std::getenv("LC_ALL");
    if (all == nullptr || std::string(all) != "de_DE.UTF-8")
        GTEST_SKIP() << "run without the German locale";
    // The expected texts in the tests above keep their decimal point, as in "12.500", so under
    // this locale they also show that the comma does not leak into the numbers. If the locale
    // could not be loaded, the point would remain and this check would fail.
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
}

} // namespace
