// SPDX-License-Identifier: MIT
// The board's clock path with an input clock: lock only where the VCO can, after the lock time,
// and the clocks a counter on the outputs would read.
#include "boardsim/board.h"
#include "boardsim/pll.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

using boardsim::Board;
using boardsim::BoardOptions;
using boardsim::Request;
using boardsim::Status;
using namespace std::chrono_literals;
using Registers = std::array<std::uint8_t, 8>;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::int64_t kMhz = 1'000'000;
// Reset defaults of the QLK4402: PLL on, M = 1, N = 10, inductor 0, P0 = P1 = 4, all outputs on.
constexpr Registers kDefaults{0x00, 0x00, 0x22, 0x00, 0x22, 0xFF, 0xF0, 0x85};

// A board whose PLL time moves only when the test says so.
class ClockedBoard {
public:
    explicit ClockedBoard(std::optional<std::int64_t> inputHz, int revision = 0) {
        BoardOptions o;
        o.revision = revision;
        o.inputHz = inputHz;
        o.lockTime = 10ms;
        o.clock = [now = m_now] { return *now; };
        m_board = std::make_unique<Board>(o);
    }
    Board& operator*() { return *m_board; }
    Board* operator->() { return m_board.get(); }
    void advance(std::chrono::nanoseconds d) { *m_now += d; }
    // Past any acquisition in progress.
    void settle() { advance(1s); }

    // One register through the bus, as the library writes it (the read carries the mode).
    void write(int reg, std::uint8_t value) {
        Bytes reply;
        ASSERT_EQ(m_board->handle(Request{0x92, 0xD082, 0x80, 1}, reply), Status::Ok);
        ASSERT_EQ(m_board->handle(Request{0x93, static_cast<std::uint16_t>(0xD000 | value),
                                          static_cast<std::uint16_t>(0x80 + reg), 1},
                                  reply),
                  Status::Ok);
    }
    // The lock as all three of its places show it; they must agree.
    bool locked() {
        Bytes r0;
        EXPECT_EQ(m_board->handle(Request{0x92, 0xD082, 0x80, 1}, r0), Status::Ok);
        const bool bit = !r0.empty() && (r0[0] & 0x80) != 0;
        const bool status = (m_board->port(0) & 0x20) != 0;
        EXPECT_EQ(bit, m_board->pllLocked());
        EXPECT_EQ(status, m_board->pllLocked()) << "STATUS on port 0 bit 5 follows the lock bit";
        return m_board->pllLocked();
    }

private:
    std::shared_ptr<std::chrono::steady_clock::time_point> m_now =
        std::make_shared<std::chrono::steady_clock::time_point>();
    std::unique_ptr<Board> m_board;
};

struct EdgeCase {
    const char* what;
    int revision;
    std::uint8_t r0; // inductor
    std::uint8_t r7; // PLL Enable, M, N
    std::int64_t inputHz;
    bool locked;
};

void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.what;
}

class PllEdges : public ::testing::TestWithParam<EdgeCase> {};

// The VCO 2 x Fin x N / M against the selected inductor's range, to the hertz.
TEST_P(PllEdges, LockFollowsTheVco) {
    const EdgeCase& c = GetParam();
    ClockedBoard board(c.inputHz, c.revision);
    Registers r = kDefaults;
    r[0] = c.r0;
    r[7] = c.r7;
    board->setRegisters(r);
    board.settle();
    EXPECT_EQ(board.locked(), c.locked);
}

INSTANTIATE_TEST_SUITE_P(
    BothRevisions, PllEdges,
    ::testing::Values(
        // Inductor 0 holds 2.30~2.51 GHz; with M = 1, N = 10 the VCO is 20 x Fin.
        EdgeCase{"rev0_low_edge", 0, 0x00, 0x85, 115 * kMhz, true},
        EdgeCase{"rev0_below_low", 0, 0x00, 0x85, 115 * kMhz - 1, false},
        EdgeCase{"rev0_high_edge", 0, 0x00, 0x85, 125'500'000, true},
        EdgeCase{"rev0_above_high", 0, 0x00, 0x85, 125'500'001, false},
        // Inductor 5: 2.55~2.76 GHz; M = 2, N = 20 (R7 0x97) gives the same 20 x Fin.
        EdgeCase{"rev1_low_edge", 1, 0x05, 0x97, 127'500'000, true},
        EdgeCase{"rev1_below_low", 1, 0x05, 0x97, 127'499'999, false},
        EdgeCase{"rev1_high_edge", 1, 0x05, 0x97, 138 * kMhz, true},
        EdgeCase{"rev1_above_high", 1, 0x05, 0x97, 138 * kMhz + 1, false},
        // Code 6 is reserved except in revision 1 (2.30~2.51 GHz there).
        EdgeCase{"rev0_reserved_6", 0, 0x06, 0x85, 120 * kMhz, false},
        EdgeCase{"rev1_inductor_6", 1, 0x06, 0x85, 120 * kMhz, true},
        EdgeCase{"reserved_2", 1, 0x02, 0x85, 120 * kMhz, false},
        // The power-up defaults at a 125 MHz input: VCO 2.5 GHz, inside inductor 0.
        EdgeCase{"defaults_at_125", 0, 0x00, 0x85, 125 * kMhz, true},
        EdgeCase{"pll_disabled", 0, 0x00, 0x05, 125 * kMhz, false},
        EdgeCase{"n_without_divisor", 0, 0x00, 0x8A, 125 * kMhz, false},
        EdgeCase{"input_removed", 0, 0x00, 0x85, 0, false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(BoardPll, LockReturnsOnlyAfterTheLockTimeOfAChange) {
    ClockedBoard board(125 * kMhz);
    EXPECT_FALSE(board.locked()) << "acquiring after power-up";
    board.advance(10ms);
    ASSERT_TRUE(board.locked());

    // The program writes the whole image with every edit: only a change of M, N, the inductor
    // or PLL Enable restarts the acquisition.
    board.write(7, 0x85);
    board.write(5, 0x0F);
    board.write(3, 0x05);
    EXPECT_TRUE(board.locked());

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Change> changes = {
        {"M and N (same VCO)", [&] { board.write(7, 0x97); }},
        {"the inductor", [&] { board.write(0, 0x01); }},
        {"PLL Enable off and on", [&] { board.write(7, 0x17), board.write(7, 0x97); }},
        {"the input clock", [&] { board->setInputClock(125'000'001); }},
        {"a lock loss ending", [&] { board->setLockLoss(true), board->setLockLoss(false); }},
        {"a power cycle", [&] { board->setPortInputs(0, 0x42), board->setPortInputs(0, 0x40); }},
    };
    for (const Change& c : changes) {
        c.apply();
        EXPECT_FALSE(board.locked()) << c.what;
        board.advance(10ms - 1ns);
        EXPECT_FALSE(board.locked()) << c.what;
        board.advance(1ns);
        EXPECT_TRUE(board.locked()) << c.what;
    }

    // A lock loss lasts until it is ended; Force PLL Lock holds the status bit meanwhile.
    board->setLockLoss(true);
    board.settle();
    EXPECT_FALSE(board.locked());
    board.write(3, 0x20);
    EXPECT_TRUE(board.locked());
}

TEST(BoardPll, WithoutAnInputClockTheLockFollowsEnableAtOnceAndNoOutputDrives) {
    ClockedBoard board(std::nullopt);
    EXPECT_TRUE(board.locked()) << "no lock time without a clock model";
    board.write(7, 0x8A); // N without a divisor: no model, no VCO to check
    EXPECT_TRUE(board.locked());
    board.write(7, 0x05);
    EXPECT_FALSE(board.locked());
    EXPECT_EQ(board->vcoMhz(), std::nullopt);
    for (const auto& out : board->outputs()) {
        EXPECT_EQ(out.mhz, std::nullopt);
    }
    // A clock given at the console starts the model.
    board.write(7, 0x85);
    board->setInputClock(100 * kMhz);
    board.settle();
    EXPECT_FALSE(board.locked()) << "VCO 2 GHz is below inductor 0";
    EXPECT_EQ(board->vcoMhz(), 2000.0);
}

struct OutputCase {
    const char* what;
    Registers r;
    std::int64_t inputHz;
    // Y0..Y10; 0 = no clock.
    std::array<double, 11> mhz;
};

void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.what;
}

class Outputs : public ::testing::TestWithParam<OutputCase> {};

TEST_P(Outputs, AsACounterReadsThem) {
    const OutputCase& c = GetParam();
    ClockedBoard board(c.inputHz);
    board->setRegisters(c.r);
    board.settle();
    const boardsim::OutputClocks got = board->outputs();
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].mhz.value_or(0), c.mhz[i]) << "Y" << i << " (" << got[i].source << ")";
        EXPECT_FALSE(got[i].source.empty());
    }
}

constexpr Registers With(std::initializer_list<std::pair<int, std::uint8_t>> changes) {
    Registers r = kDefaults;
    for (auto [reg, value] : changes) {
        r[static_cast<std::size_t>(reg)] = value;
    }
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Outputs,
    ::testing::Values(
        // Locked: Fin x N / (M x P) through both post dividers, Fin on Y10.
        OutputCase{"locked",
                   kDefaults,
                   125 * kMhz,
                   {312.5, 312.5, 312.5, 312.5, 312.5, 312.5, 312.5, 312.5, 312.5, 312.5, 125}},
        // M = 2, N = 20, P1 = 2 (R2 0x21), P0 = 80 (R4 0x2A), output 3 and 7 off.
        OutputCase{"dividers_and_enables",
                   With({{7, 0x97}, {2, 0x21}, {4, 0x2A}, {6, 0x70}, {5, 0xF7}}),
                   125 * kMhz,
                   {15.625, 15.625, 15.625, 0, 15.625, 625, 625, 0, 625, 625, 125}},
        // P0 bypassed (also with its post divider disabled), P1 disabled.
        OutputCase{"bypassed_and_disabled",
                   With({{4, 0x10}, {2, 0x02}}),
                   125 * kMhz,
                   {125, 125, 125, 125, 125, 0, 0, 0, 0, 0, 125}},
        // Unlocked (VCO 2.6 GHz, above inductor 0): only the bypass paths carry a clock.
        OutputCase{"unlocked",
                   With({{2, 0x32}}),
                   130 * kMhz,
                   {0, 0, 0, 0, 0, 130, 130, 130, 130, 130, 130}},
        OutputCase{
            "pll_disabled", With({{7, 0x05}}), 125 * kMhz, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 125}},
        // Forced lock is the status bit, not a clock.
        OutputCase{"forced_not_locked",
                   With({{3, 0x20}}),
                   100 * kMhz,
                   {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100}},
        OutputCase{"p0_code_without_divisor",
                   With({{4, 0x2C}}),
                   125 * kMhz,
                   {0, 0, 0, 0, 0, 312.5, 312.5, 312.5, 312.5, 312.5, 125}},
        OutputCase{"y10_disabled_chip_enabled",
                   With({{5, 0xBF}}),
                   125 * kMhz,
                   {312.5, 312.5, 312.5, 312.5, 312.5, 312.5, 312.5, 312.5, 312.5, 312.5, 0}},
        OutputCase{"chip_disabled", With({{5, 0x7F}}), 125 * kMhz, {}},
        OutputCase{"input_removed", kDefaults, 0, {}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(BoardPll, OutputsAreSilentWhileAcquiringAndWhilePoweredDown) {
    ClockedBoard board(125 * kMhz);
    EXPECT_EQ(board->outputs()[0].mhz, std::nullopt);
    EXPECT_EQ(board->outputs()[10].mhz, 125.0) << "the bypass needs no lock";
    board.settle();
    EXPECT_EQ(board->outputs()[0].mhz, 312.5);
    board->setPortInputs(0, 0x42);
    for (const auto& out : board->outputs()) {
        EXPECT_EQ(out.mhz, std::nullopt) << out.source;
    }
}

TEST(BoardPll, InputTextsAreMegahertzToTheHertz) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> hz;
    };
    for (const Case& c :
         {Case{"125", 125 * kMhz}, Case{"12.5", 12'500'000}, Case{"0", 0}, Case{"0.000001", 1},
          Case{"114.999999", 115 * kMhz - 1}, Case{"100000", 100'000 * kMhz},
          Case{"100000.000001", std::nullopt}, Case{"0.0000001", std::nullopt},
          Case{"", std::nullopt}, Case{".", std::nullopt}, Case{"1e3", std::nullopt},
          Case{"-5", std::nullopt}, Case{"1.2.3", std::nullopt},
          Case{"99999999999999999999", std::nullopt}}) {
        EXPECT_EQ(boardsim::hertzFromMegahertzText(c.text), c.hz) << c.text;
    }
    EXPECT_EQ(boardsim::megahertzText(std::int64_t{12'500'000}), "12.5");
    EXPECT_EQ(boardsim::megahertzText(std::int64_t{115 * kMhz - 1}), "114.999999");
    EXPECT_EQ(boardsim::megahertzText(std::int64_t{125 * kMhz}), "125");
}

} // namespace
