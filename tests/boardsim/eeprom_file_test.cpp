// SPDX-License-Identifier: MIT
// The EEPROM's backing file: kept between runs, replaced atomically, never clobbered when wrong.
#include "boardsim/board.h"
#include "tests/support/sim/sim_board.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using boardsim::Board;
using boardsim::BoardOptions;
using boardsim::Request;
using boardsim::Status;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Points a simulated board at a file inside a throwaway folder and checks what the disk holds
// before, during and after the board's life. The tests lean on scopes: a board in an inner block
// is destroyed first, and only then is the file read, so a save made at destruction counts. Bytes
// go in either by bus-style requests or straight through setEeprom, and are checked both in the
// board and on disk. Cases that reuse the folder wipe and rebuild it in each round, since
// everything shares the one path from the fixture.
class EepromFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "cb-eeprom-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so the pattern must be a writable string, and
        // m_dir is taken from it only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_file = m_dir + "/eeprom.bin";
    }
    // Runs after the test body has returned, so boards local to a test are already destroyed when
    // their folder goes.
    void TearDown() override { fs::remove_all(m_dir); }

    BoardOptions options() const {
        BoardOptions o;
        // Only the path is set. The file need not exist, and tests change other options on the
        // returned copy.
        o.eepromFile = m_file;
        return o;
    }

    std::string m_dir;
    std::string m_file;
};

Bytes readFile(const std::string& path) {
    // A file that cannot be opened yields an empty vector, which lets the polling tests call this
    // before the first save has happened.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const Bytes& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and a
    // board built next sees the whole file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// As the program writes a byte: a priming read carries the EEPROM mode, then the write.
void writeByRequest(Board& b, std::uint16_t address, std::uint8_t value) {
    Bytes reply;
    ASSERT_EQ(b.handle(Request{0x92, 0xA003, address, 1}, reply), Status::Ok);
    // The high byte selects the EEPROM and the low byte carries the data: value 0x12 is sent as
    // 0xA012. A failed ASSERT leaves only this helper, so the calling test goes on.
    ASSERT_EQ(
        b.handle(Request{0x93, static_cast<std::uint16_t>(0xA000 | value), address, 1}, reply),
        Status::Ok);
}

bool waitFor(const std::function<bool()>& condition) {
    // 300 rounds of 10 ms give about three seconds. The condition is tested once more after the
    // loop, so a change during the last sleep still counts.
    for (int i = 0; i < 300 && !condition(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

std::vector<std::string> folderEntries(const std::string& dir) {
    std::vector<std::string> names;
    // Names starting with a dot are listed too, which the checks for leftover temporaries depend
    // on. The order is unspecified.
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    return names;
}

} // namespace

TEST_F(EepromFile, MissingFileStartsErasedAndContentsSurviveARestart) {
    {
        Board board(options());
        EXPECT_TRUE(board.eepromProblem().empty());
        EXPECT_EQ(board.eeprom(0x0000, 4), Bytes(4, 0xFF));
        writeByRequest(board, 0x0000, 0x12);
        // 0xFFFF is the last of the 65536 bytes, so the two writes cover both ends of the image.
        writeByRequest(board, 0xFFFF, 0x34);
        board.setEeprom(0xA100, {0xAB, 0xCD});
    }
    // Nothing called flushEeprom, so the board must have saved on its own by the time its scope
    // closed.
    Bytes file = readFile(m_file);
    ASSERT_EQ(file.size(), 65536u);
    EXPECT_EQ(file[0x0000], 0x12);
    EXPECT_EQ(file[0xFFFF], 0x34);
    EXPECT_EQ(file[0xA101], 0xCD);

    Board again(options());
    EXPECT_EQ(again.eeprom(0x0000, 1), Bytes{0x12});
    EXPECT_EQ(again.eeprom(0xA100, 2), (Bytes{0xAB, 0xCD}));
    Bytes reply;
    ASSERT_EQ(again.handle(Request{0x92, 0xA083, 0xFFFF, 1}, reply), Status::Ok);
    EXPECT_EQ(reply, Bytes{0x34});
}

TEST_F(EepromFile, SavesByItselfOnceWritesGoIdleAndLeavesNoTemporaryFiles) {
    Board board(options());
    for (unsigned i = 0; i < 4096; ++i) {
        writeByRequest(board, static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(i * 7));
    }
    // The board is still running: only its own flushing can have written the file.
    ASSERT_TRUE(waitFor([&] { return readFile(m_file).size() == 65536; }));
    // Address 4095 is written last, so its value shows that the final save holds the whole run and
    // not just a part. 4095 * 7 is 28665, whose low byte 0xF9 differs from the erased 0xFF.
    // Indexing relies on the wait above having seen a full-sized file and on later saves never
    // exposing a shorter one.
    ASSERT_TRUE(
        waitFor([&] { return readFile(m_file)[4095] == static_cast<std::uint8_t>(4095 * 7); }));
    EXPECT_EQ(folderEntries(m_dir), std::vector<std::string>{"eeprom.bin"});
    EXPECT_TRUE(board.flushEeprom());
}

TEST_F(EepromFile, SaveReplacesTheFileRatherThanRewritingItInPlace) {
    Bytes old(65536, 0x5A);
    writeFile(m_file, old);
    // A second name for the old file: an in-place rewrite would change what it shows.
    const std::string oldName = m_dir + "/old-link";
    // Both names share one inode. Renaming a new file over m_file detaches only that name, so
    // old-link keeps the 0x5A bytes.
    ASSERT_EQ(::link(m_file.c_str(), oldName.c_str()), 0);
    {
        Board board(options());
        EXPECT_EQ(board.eeprom(0x100, 1), Bytes{0x5A});
        writeByRequest(board, 0x100, 0x00);
        EXPECT_TRUE(board.flushEeprom());
        EXPECT_EQ(readFile(m_file)[0x100], 0x00);
    }
    EXPECT_EQ(readFile(oldName), old);
}

TEST_F(EepromFile, WrongSizedFileIsReportedAndLeftUntouched) {
    // Empty, far too short, and one byte too long: the size must match exactly.
    for (std::size_t size : {0u, 100u, 65537u}) {
        Bytes original(size, 0x42);
        writeFile(m_file, original);
        {
            Board board(options());
            EXPECT_NE(board.eepromProblem().find(m_file), std::string::npos) << size;
            EXPECT_NE(board.eepromProblem().find(std::to_string(size)), std::string::npos);
            EXPECT_EQ(board.eeprom(0, 2), Bytes(2, 0xFF)) << "nothing taken from a bad file";
            writeByRequest(board, 0, 0x00);
            EXPECT_EQ(board.eeprom(0, 1), Bytes{0x00}) << "the board still works, in memory";
            board.flushEeprom();
        }
        // Checked after the board is gone, so neither the explicit flush nor destruction may have
        // written to the file.
        EXPECT_EQ(readFile(m_file), original) << size;
    }
}

TEST_F(EepromFile, AFailedSaveIsReported) {
    BoardOptions o;
    o.eepromFile = m_dir + "/missing-folder/eeprom.bin";
    Board board(o);
    EXPECT_TRUE(board.eepromProblem().empty()) << "a missing file is a fresh EEPROM";
    EXPECT_TRUE(board.flushEeprom()) << "nothing written yet, nothing to save";
    // This change gives the next flush something to save, and with the parent folder absent it has
    // to fail.
    board.setEeprom(0, {1});
    EXPECT_FALSE(board.flushEeprom());
    EXPECT_NE(board.eepromProblem().find("missing-folder"), std::string::npos);
}

TEST_F(EepromFile, PowerUpAtStartLoadsCfg1FromTheFile) {
    Bytes image(65536, 0xFF);
    const Bytes slot{0x03, 0x21, 0x25, 0x00, 0x24, 0x7F, 0x10, 0x97};
    unsigned sum = 0xFF;
    for (std::size_t i = 0; i < slot.size(); ++i) {
        image[0xA000 + i] = slot[i];
        sum += slot[i];
    }
    // The slot bytes add up to 0x193; with the starting 0xFF that is 0x292, so 0x92 is stored
    // right behind the slot.
    image[0xA008] = static_cast<std::uint8_t>(sum);
    writeFile(m_file, image);

    BoardOptions o = options();
    o.revision = 1;
    Board board(o);
    // Only register 0 differs from the slot: 0x03 was stored and 0xCB is read, because the board
    // supplies some of its bits itself, among them the lock in bit 7.
    EXPECT_EQ(board.registers(),
              (std::array<std::uint8_t, 8>{0xCB, 0x21, 0x25, 0x00, 0x24, 0x7F, 0x10, 0x97}));

    BoardOptions off = options();
    off.powered = false;
    Board unpowered(off);
    EXPECT_FALSE(unpowered.pllLocked());
    // This input powers the chip up. Register 7 then holds the slot's 0x97 and not the reset
    // default 0x85, so the load happens at power-up and not only at construction.
    unpowered.setPortInputs(0, 0x40);
    EXPECT_EQ(unpowered.registers()[7], 0x97);
}

// The fixture keeps the EEPROM in memory unless a test hands it a file.
TEST_F(EepromFile, FixtureIsMemoryOnlyByDefault) {
    std::string dir;
    {
        testsupport::SimBoard sim;
        dir = sim.directory();
        sim.board().setEeprom(0, {0});
        EXPECT_TRUE(sim.board().flushEeprom());
        // The socket is the only entry even after a successful flush, so no EEPROM file was made.
        EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"board.sock"});
    }
    {
        testsupport::SimBoard sim(options());
        sim.board().setEeprom(0, {0x77});
    }
    EXPECT_EQ(readFile(m_file)[0], 0x77);
}

namespace {

mode_t kindOf(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a link reports S_IFLNK whatever it points to. A missing path
    // gives 0, which matches no kind.
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Builds a board on `options` in a thread of its own; a board stuck opening a FIFO is freed by
// opening the other end, so that a regression fails here instead of hanging the test.
std::unique_ptr<Board> boardWithin(const BoardOptions& options, const std::string& fifo) {
    auto made = std::async(std::launch::async, [&] { return std::make_unique<Board>(options); });
    if (made.wait_for(2s) == std::future_status::timeout) {
        ADD_FAILURE() << "the board is still opening " << options.eepromFile;
        // Without blocking, this open succeeds only if a reader is waiting on the FIFO, and it
        // then releases that reader. The descriptor stays open until the builder thread has
        // finished.
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        made.wait();
        ::close(fd);
    }
    return made.get();
}

} // namespace

TEST_F(EepromFile, AnythingButARegularFileIsRefusedAtOnceAndLeftAsItIs) {
    const std::string fifo = m_dir + "/fifo";
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        mode_t kind;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, S_IFIFO},
        {"a link to a FIFO",
         [&](const std::string& p) {
             ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             // The target is relative, so it resolves inside m_dir, next to the link.
             ASSERT_EQ(::symlink("fifo", p.c_str()), 0);
         },
         S_IFLNK},
        {"a folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }, S_IFDIR},
        {"a link to a device",
         [](const std::string& p) { ASSERT_EQ(::symlink("/dev/null", p.c_str()), 0); }, S_IFLNK},
        {"a socket",
         [](const std::string& p) {
             int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
             // bind creates the socket's entry in the folder, and closing the descriptor does not
             // remove it.
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
             ::close(fd);
         },
         S_IFSOCK},
        {"a loop of links",
         [&](const std::string& p) {
             ASSERT_EQ(::symlink("loop-b", p.c_str()), 0);
             // eeprom.bin leads to loop-b and loop-b back to eeprom.bin, so following the links
             // never reaches a file.
             ASSERT_EQ(::symlink("eeprom.bin", (m_dir + "/loop-b").c_str()), 0);
         },
         S_IFLNK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_dir);
        // create_directory returns true only for a new folder, so this also proves that the
        // previous case was wiped.
        ASSERT_TRUE(fs::create_directory(m_dir));
        c.make(m_file);
        auto entriesBefore = folderEntries(m_dir);
        {
            // The rescue must open the FIFO itself: m_file when that is the FIFO, otherwise the
            // separate one behind the link.
            auto board = boardWithin(options(), c.kind == S_IFIFO ? m_file : fifo);
            EXPECT_NE(board->eepromProblem().find(m_file), std::string::npos)
                << board->eepromProblem();
            EXPECT_EQ(board->eeprom(0, 2), Bytes(2, 0xFF));
            writeByRequest(*board, 0, 0x00);
            EXPECT_EQ(board->eeprom(0, 1), Bytes{0x00}) << "the board still works, in memory";
            // Succeeds although a byte has changed: with its file refused, the board has nothing
            // to save to.
            EXPECT_TRUE(board->flushEeprom());
        }
        EXPECT_EQ(kindOf(m_file), c.kind);
        EXPECT_EQ(folderEntries(m_dir), entriesBefore);
    }
}

TEST_F(EepromFile, ReadOnlyFileIsUsedButKeptAsItIs) {
    const Bytes original(65536, 0x5A);
    writeFile(m_file, original);
    ASSERT_EQ(::chmod(m_file.c_str(), 0444), 0);
    struct stat before {};
    ::stat(m_file.c_str(), &before);
    {
        Board board(options());
        EXPECT_NE(board.eepromProblem().find("read-only"), std::string::npos)
            << board.eepromProblem();
        EXPECT_EQ(board.eeprom(0x10, 1), Bytes{0x5A}) << "its contents are used";
        writeByRequest(board, 0x10, 0x00);
        EXPECT_EQ(board.eeprom(0x10, 1), Bytes{0x00});
        board.flushEeprom();
    }
    struct stat after {};
    ::stat(m_file.c_str(), &after);
    // Replacing a file by rename needs write permission on the folder, not on the file, so mode
    // 0444 alone would not prevent it. The inode number exposes such a swap even if bytes and mode
    // were copied.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
    EXPECT_EQ(after.st_mode & 07777, 0444u);
    EXPECT_EQ(readFile(m_file), original);
    EXPECT_EQ(folderEntries(m_dir), std::vector<std::string>{"eeprom.bin"});
}

TEST_F(EepromFile, SaveGoesThroughSymbolicLinksToTheirTargetAndKeepsItsPermissions) {
    struct Case {
        const char* what;
        std::string link;   // what the link holds, relative to m_dir when not absolute
        std::string target; // where the bytes must land, relative to m_dir
        bool targetExists;
    };
    const std::vector<Case> cases = {
        {"relative link", "data/real.bin", "data/real.bin", true},
        {"absolute link", m_dir + "/data/real.bin", "data/real.bin", true},
        {"link to a link", "data/hop", "data/real.bin", true},
        {"link to a file yet to be made", "data/new.bin", "data/new.bin", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_dir);
        ASSERT_TRUE(fs::create_directories(m_dir + "/data"));
        if (c.targetExists) {
            writeFile(m_dir + "/" + c.target, Bytes(65536, 0x11));
            // 0640 differs from the 0600 that mkstemp gives a new file, so a save that did not
            // carry the mode over would show.
            ASSERT_EQ(::chmod((m_dir + "/" + c.target).c_str(), 0640), 0);
        }
        // The hop is relative to data, not to m_dir: eeprom.bin leads to data/hop, which leads to
        // data/real.bin. Resolving it against m_dir would put the bytes in the wrong folder.
        ASSERT_EQ(::symlink("real.bin", (m_dir + "/data/hop").c_str()), 0);
        ASSERT_EQ(::symlink(c.link.c_str(), m_file.c_str()), 0);
        {
            Board board(options());
            EXPECT_TRUE(board.eepromProblem().empty()) << board.eepromProblem();
            // 0x11 proves the existing target was read through the link; 0xFF is the erased state
            // when the target does not exist yet.
            EXPECT_EQ(board.eeprom(0x20, 1),
                      Bytes{Bytes::value_type(c.targetExists ? 0x11 : 0xFF)});
            writeByRequest(board, 0x20, 0x42);
            EXPECT_TRUE(board.flushEeprom());
        }
        EXPECT_EQ(fs::read_symlink(m_file).string(), c.link) << "the link stays as it was";
        Bytes target = readFile(m_dir + "/" + c.target);
        ASSERT_EQ(target.size(), 65536u);
        EXPECT_EQ(target[0x20], 0x42);
        if (c.targetExists) {
            EXPECT_EQ(fs::status(m_dir + "/" + c.target).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
    }
}

TEST_F(EepromFile, TemporaryFilesOfAKilledSaveGoAtStartAndNothingElse) {
    // A process that has ended, as a board killed inside a save has.
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_GT(gone, 0);
    // Until it is reaped, an ended child is a zombie whose process id still exists, so the wait is
    // what makes the id count as gone.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    // The atomic writer's temporaries name their writer: a live one's stays.
    const std::vector<std::string> ours = {".eeprom.bin.Ab12Cd", ".eeprom.bin.zzzzzz",
                                           ".eeprom.bin.cbtmp-" + std::to_string(gone) + "-42"};
    // Each name misses the pattern in one way: a suffix of four characters, one of seven, another
    // base name, no leading dot, a character that is not alphanumeric, and a writer that is still
    // running, namely this test.
    const std::vector<std::string> others = {
        ".eeprom.bin.keep",   ".eeprom.bin.Ab12Cd7",
        ".other.bin.Ab12Cd",  "eeprom.bin.Ab12Cd",
        ".eeprom.bin.Ab-2Cd", ".eeprom.bin.cbtmp-" + std::to_string(::getpid()) + "-42"};
    for (const auto& name : ours) {
        writeFile(m_dir + "/" + name, Bytes(100, 0));
    }
    for (const auto& name : others) {
        writeFile(m_dir + "/" + name, Bytes(1, 0));
    }
    Board board(options());
    // Listed while the board is alive, so the clean-up belongs to construction. Nothing was
    // written to the EEPROM, so no eeprom.bin is expected either.
    auto left = folderEntries(m_dir);
    std::sort(left.begin(), left.end());
    auto expected = others;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}
