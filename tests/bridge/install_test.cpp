// SPDX-License-Identifier: MIT
// Pyxa_Install: the normal walk copies nothing; the copy step, reached only when the walk gets
// no working memory, keeps its two paths inside 512-character buffers.
#include "tests/bridge/bridge_test_support.h"

#include <pyxalink/pyxalink.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

namespace {
// While set, every allocation in the process fails, the library's included.
std::atomic<bool> g_failAllocations{false};

void* allocate(std::size_t size) {
    if (g_failAllocations.load(std::memory_order_relaxed))
        return nullptr;
    return std::malloc(size ? size : 1);
}
} // namespace

// The replacements pair malloc with free throughout, which GCC cannot see across them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

class Install : public testing::Test {
protected:
    // Runs Pyxa_Install with every allocation failing, so the walk cannot get its memory.
    int installWithoutMemory(const char* directory) {
        g_failAllocations = true;
        int result = Pyxa_Install(directory);
        g_failAllocations = false;
        return result;
    }

    bool nothingCreated() const { return std::filesystem::is_empty(base.path()); }

    bridgetest::TempDir devices;
    bridgetest::ScopedEnv env{"PYXALINK_DEVICE_DIR", devices.path()};
    bridgetest::TempDir base;
};

TEST_F(Install, NullDirectoryDoesNothing) {
    EXPECT_EQ(Pyxa_Install(nullptr), 0);
    EXPECT_EQ(installWithoutMemory(nullptr), 0);
}

TEST_F(Install, NormalWalkEndsWithoutCopying) {
    EXPECT_EQ(Pyxa_Install(base.path().c_str()), 0);
    EXPECT_TRUE(nothingCreated());
}

TEST_F(Install, CopyStepRunsWhenTheWalkGetsNoMemory) {
    EXPECT_EQ(installWithoutMemory(base.path().c_str()), 1);
    EXPECT_TRUE(nothingCreated()) << "the hand-over writes nothing";
}

// "<directory>/Driver/Pyxalink.inf" must fit 512 characters with its terminator.
struct LengthCase {
    const char* name;
    std::size_t directoryLength;
    int result;
};

void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << c.name;
}

class InstallPathBound : public Install, public testing::WithParamInterface<LengthCase> {};

constexpr std::size_t kSuffix = sizeof("/Driver/Pyxalink.inf") - 1;

TEST_P(InstallPathBound, RejectsWhatWouldNotFit) {
    std::string directory = base.path() + "/";
    directory.resize(GetParam().directoryLength, 'x');
    EXPECT_EQ(installWithoutMemory(directory.c_str()), GetParam().result);
    EXPECT_TRUE(nothingCreated());
}

INSTANTIATE_TEST_SUITE_P(Lengths, InstallPathBound,
                         testing::Values(LengthCase{"PackagePathOf511Fits", 511 - kSuffix, 1},
                                         LengthCase{"PackagePathOf512IsRejected", 512 - kSuffix, 0},
                                         LengthCase{"DriverFolderOf512IsRejected",
                                                    512 - sizeof("/Driver") + 1, 0},
                                         LengthCase{"FarTooLongIsRejected", 5000, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
