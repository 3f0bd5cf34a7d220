// SPDX-License-Identifier: MIT
// Where the atomic writer's bytes land when the path is a link, and whose file it may replace.
#include "model/atomic_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Exercises WriteFileAtomically and CheckFileWritable on real files, links and permissions in a
// temporary folder. Both return an empty string for success and a message otherwise, and where a
// write is refused through a link or a read-only mode the two must give the same message. Counting
// the folder's entries afterwards reveals a temporary file left behind. The derived fixture adds
// cases about file ownership, which need root.
class AtomicFile : public ::testing::Test {
protected:
    void Put(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    // Counts names directly in dir without following links, so a dangling link counts as one and a
    // subfolder's contents do not.
    std::size_t Entries(const fs::path& dir) {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
            ++n;
        return n;
    }

    testsupport::TempDir m_temp;
    // Initialised from m_temp, so it must stay declared after it.
    fs::path m_dir{m_temp.path()};
};

TEST_F(AtomicFile, WritesThroughLinksAndKeepsThem) {
    fs::create_directory(m_dir / "real");
    Put(m_dir / "real" / "set.cbregs", "old");
    fs::create_symlink("real/set.cbregs", m_dir / "hop");      // relative to the link's folder
    fs::create_symlink(m_dir / "hop", m_dir / "link.cbregs");  // a chain of two
    fs::create_symlink("real/new.cbregs", m_dir / "dangling"); // names a file not made yet
    fs::create_symlink("nowhere/x.cbregs", m_dir / "lost");    // names a folder that is not there
    // A link to itself, which can never be resolved to a file.
    fs::create_symlink("loop", m_dir / "loop");

    for (const auto& via : {"link.cbregs", "dangling"}) {
        SCOPED_TRACE(via);
        // The text carries the link's name, so the reads of the real files below show which link
        // wrote where.
        ASSERT_EQ(WriteFileAtomically(m_dir / via, std::string("new ") + via), "");
        EXPECT_TRUE(fs::is_symlink(m_dir / via)) << "the link itself stays";
        EXPECT_EQ(testsupport::ReadFile(m_dir / via), std::string("new ") + via);
        EXPECT_EQ(CheckFileWritable(m_dir / via), "");
    }
    EXPECT_EQ(testsupport::ReadFile(m_dir / "real" / "set.cbregs"), "new link.cbregs");
    EXPECT_EQ(testsupport::ReadFile(m_dir / "real" / "new.cbregs"), "new dangling");

    // The second value is a part of the expected message: the missing folder's name, or "link"
    // from the system's error for too many symbolic links.
    for (const auto& [via, says] : {std::pair{"lost", "nowhere"}, {"loop", "link"}}) {
        SCOPED_TRACE(via);
        const std::string written = WriteFileAtomically(m_dir / via, "x");
        EXPECT_NE(written.find(says), std::string::npos) << written;
        EXPECT_EQ(CheckFileWritable(m_dir / via), written);
        EXPECT_TRUE(fs::is_symlink(m_dir / via));
    }
    // The six are real, hop, link.cbregs, dangling, lost and loop.
    EXPECT_EQ(Entries(m_dir), 6u) << "nothing but the links and the folder";
    // set.cbregs, and new.cbregs, which the write through the dangling link created.
    EXPECT_EQ(Entries(m_dir / "real"), 2u) << "no temporary left";
}

// Root passes the kernel's permission checks whatever the mode, so a refusal under root has to
// come from looking at the mode bits themselves.
TEST_F(AtomicFile, AFileWithoutWritePermissionIsRefusedEvenForRoot) {
    const fs::path path = m_dir / "kept.csv";
    Put(path, "kept");
    ::chmod(path.c_str(), 0444);
    fs::create_symlink("kept.csv", m_dir / "to-kept");
    for (const auto& via : {"kept.csv", "to-kept"}) {
        SCOPED_TRACE(via);
        const std::string written = WriteFileAtomically(m_dir / via, "new");
        EXPECT_NE(written.find("read-only"), std::string::npos) << written;
        EXPECT_EQ(CheckFileWritable(m_dir / via), written);
    }
    EXPECT_EQ(testsupport::ReadFile(path), "kept");
    EXPECT_EQ(Entries(m_dir), 2u);
}

// Only root can hand a file to another user, so these run as root (as the project's CI does).
class AtomicFileOfAnotherUser : public AtomicFile {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to give a file to another user";
    }
    // chown and setuid take bare numbers, so no account with these ids has to exist.
    static constexpr uid_t kOther = 54321;
    static constexpr gid_t kOtherGroup = 54322;
};

TEST_F(AtomicFileOfAnotherUser, AReplacedFileKeepsItsOwnerAndMode) {
    const fs::path path = m_dir / "theirs.cbregs";
    Put(path, "theirs");
    ASSERT_EQ(::chown(path.c_str(), kOther, kOtherGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(WriteFileAtomically(path, "rewritten"), "");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOther);
    EXPECT_EQ(st.st_gid, kOtherGroup);
    // st_mode also holds the file type; the mask leaves just the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(testsupport::ReadFile(path), "rewritten");
}

// A user who may create files in the folder but not write the file: the rename alone would
// replace it and make it theirs.
TEST_F(AtomicFileOfAnotherUser, AFileTheUserMayNotWriteIsLeftAsItWas) {
    // Creating and renaming need write permission on the folder, not on the file. Without this the
    // child would fail at the folder and the file's own protection would go untested.
    ASSERT_EQ(::chmod(m_dir.c_str(), 0777), 0);
    struct Case {
        const char* name;
        mode_t mode;
        const char* says;
    } const cases[] = {
        {"root-only.cbregs", 0644, "Permission denied"},
        // Writable for everybody, but the new file could not be given back to root.
        {"shared.cbregs", 0666, "keep its owner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = m_dir / c.name;
        Put(path, "root's");
        // Sets the mode outright, because the umask decides which bits a newly created file gets.
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        // The ids are dropped in a child, so the test process stays root for the next case and the
        // checks.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            // Group first: once setuid has given up root, the process may no longer change its
            // group. Exit status 3 marks a failure here.
            if (::setgid(kOtherGroup) != 0 || ::setuid(kOther) != 0)
                ::_exit(3);
            const std::string written = WriteFileAtomically(path, "theirs");
            // The child works on a copy of the memory, so its message has to travel through the
            // pipe. It leaves with _exit, which skips the exit handlers and buffer flushes
            // inherited from the test program.
            [[maybe_unused]] auto n = ::write(pipeFds[1], written.data(), written.size());
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        std::string said;
        char buffer[256];
        // read returns 0 only when no write end is open, hence the parent closes its own first.
        // Draining before waitpid means the child cannot hang on a full pipe.
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<std::size_t>(n));
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(testsupport::ReadFile(path), "root's");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // Unchanged content alone would not show a change of hands, so the owner must still be
        // root.
        EXPECT_EQ(st.st_uid, 0u);
    }
    // One file from each case.
    EXPECT_EQ(Entries(m_dir), 2u) << "no temporary left";
}

} // namespace
