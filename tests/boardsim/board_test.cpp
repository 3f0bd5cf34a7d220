// SPDX-License-Identifier: MIT
// The board as the bridge firmware sees it: one request at a time through Board::handle.
#include "boardsim/board.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using boardsim::Board;
using boardsim::BoardOptions;
using boardsim::Part;
using boardsim::Request;
using boardsim::Status;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Sends raw requests to a simulated board and checks the status, the reply bytes and the state
// left behind, from register access to power-up, injected faults, logging and answer delays.
// Scripted exchanges are lists of steps that play runs in order; single requests go through send,
// which readChip builds on. The board remembers the mode byte and the prefix address between
// requests, so the order of steps matters. Each test makes its own boards, so no state passes
// between tests. Port 0 drives the chip's surroundings: bit 1 set cuts its power, bit 6 set closes
// its I2C switch.
struct Step {
    std::uint8_t code;
    std::uint16_t value;
    std::uint16_t index;
    std::uint16_t length;
    Status status;
    std::optional<Bytes> reply = std::nullopt; // checked when given
};

// Runs a transcript and reports the first step that answers differently.
void play(Board& board, const std::vector<Step>& steps) {
    // A failed ASSERT returns from play, not from the test that called it, so checks placed after
    // a transcript still run against a board that stopped part-way.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        Bytes reply;
        Status got = board.handle(Request{s.code, s.value, s.index, s.length}, reply);
        ASSERT_EQ(got, s.status) << "step " << i << " (code " << std::hex << int(s.code) << ")";
        // An accepted request must fill exactly the length it asked for, and a refused one must
        // leave the reply empty. Each step is held to this even when it lists no expected bytes.
        if (got == Status::Ok) {
            EXPECT_EQ(reply.size(), s.length) << "step " << i;
        } else {
            EXPECT_TRUE(reply.empty()) << "step " << i;
        }
        if (s.reply) {
            EXPECT_EQ(reply, *s.reply) << "step " << i;
        }
    }
}

// Returns the status instead of asserting it, so a test can expect a refusal. The bytes behind out
// are replaced on failure as well, so callers check for Ok before they index the reply.
Status send(Board& b, std::uint8_t code, std::uint16_t value, std::uint16_t index,
            std::uint16_t length, Bytes* out = nullptr) {
    Bytes reply;
    Status s = b.handle(Request{code, value, index, length}, reply);
    if (out) {
        *out = reply;
    }
    return s;
}

// Puts the device address in the high byte of value and mode 0x82 in the low byte, so the default
// address gives 0xD082. Any status but Ok becomes nullopt, which compares unequal to every
// register value. The read also leaves its mode in force for the writes that follow.
std::optional<std::uint8_t> readChip(Board& b, std::uint16_t sub, std::uint8_t addr = 0xD0) {
    Bytes reply;
    if (send(b, 0x92, static_cast<std::uint16_t>(addr << 8 | 0x82), sub, 1, &reply) != Status::Ok) {
        return std::nullopt;
    }
    return reply[0];
}

// Starts from 0xFF rather than 0 and keeps the low eight bits of the sum. For FF 25 13 07 31 0F 1A
// 07 the total is 0x29E, so the checksum is 0x9E.
std::uint8_t checksum(const std::array<std::uint8_t, 8>& r) {
    unsigned sum = 0xFF;
    for (auto b : r) {
        sum += b;
    }
    return static_cast<std::uint8_t>(sum);
}

// Writes the eight register values and their checksum as nine bytes from 0xA000, straight into the
// EEPROM without a request, so neither the mode nor a fault plan is involved. A nonzero
// checksumError spoils the last byte: with a checksum of 0x9E, an error of 1 stores 0x9F. The chip
// takes the slot up only at the next power-on.
void storeCfg1(Board& b, const std::array<std::uint8_t, 8>& r, int checksumError = 0) {
    Bytes slot(r.begin(), r.end());
    slot.push_back(static_cast<std::uint8_t>(checksum(r) + checksumError));
    b.setEeprom(0xA000, slot);
}

// Both writes are needed, in this order: registers are loaded on the change from off to on, so
// writing 0x40 to a board that is already on would load nothing. Bit 6 stays set, so the chip can
// be reached afterwards.
void powerCycle(Board& b) {
    b.setPortInputs(0, 0x42); // off, switch closed
    b.setPortInputs(0, 0x40); // on
}

} // namespace

// The mode travels only with reads; writes use the one last received.
TEST(BoardFirmware, ModeByteDecidesTheSubAddressWidth) {
    Board board;
    play(board,
         {
             // After reset the mode is the chip's, so an EEPROM write without a priming read fails.
             {0x93, 0xA055, 0x0010, 1, Status::Nack},
             {0x92, 0xA083, 0xA000, 1, Status::Ok, Bytes{0xFF}},
             {0x93, 0xA055, 0x1234, 1, Status::Ok},
             {0x92, 0xA083, 0x1234, 1, Status::Ok, Bytes{0x55}},
             // The chip refuses 16-bit sub-addresses, also for a write that relies on the EEPROM
             // mode.
             {0x93, 0xD011, 0x0081, 1, Status::Nack},
             {0x92, 0xD083, 0x0081, 1, Status::Nack},
             // A read with the chip's mode brings it back; 8-bit mode uses the index's low byte.
             {0x92, 0xD082, 0x0181, 1, Status::Ok, Bytes{0x00}},
             {0x93, 0xD011, 0x0081, 1, Status::Ok},
             {0x92, 0xD002, 0x0081, 1, Status::Ok, Bytes{0x11}},
             // The EEPROM refuses 8-bit sub-addresses; the read's mode is kept all the same.
             {0x92, 0xA002, 0x0010, 1, Status::Nack},
             {0x93, 0xA055, 0x0010, 1, Status::Nack},
             // No device at other addresses.
             {0x92, 0xD482, 0x0080, 1, Status::Nack},
             {0x92, 0x5083, 0x0080, 1, Status::Nack},
         });
    // The transcript ends with reads to 0xD4 and 0x50. Both are refused, yet the second leaves its
    // 0x83 in force in place of the 0x82 from the first.
    EXPECT_EQ(board.mode(), 0x83) << "a read to an absent device still carries its mode";
    EXPECT_EQ(board.eeprom(0x1234, 1), Bytes{0x55});
    // Both writes to 0x0010 came while an 8-bit mode was in force, the first from reset and the
    // second from the refused read with 0x02, so the cell must still be erased.
    EXPECT_EQ(board.eeprom(0x0010, 1), Bytes{0xFF});
    EXPECT_EQ(board.registers()[1], 0x11);
}

// Each entry breaks one rule on code, length or port number, and many would leave a trace if
// carried out: the 0x97 with value 0x42 would cut the chip's power, and the 0x93 with 0xD0FF would
// fill register 1. Port index 0x100 shows that the index is checked in full and not cut down to
// port 0.
TEST(BoardFirmware, RejectsBadCodesLengthsAndPortsWithoutSideEffects) {
    Board board;
    const auto before = board.registers();
    const std::vector<Request> bad = {
        {0x94, 0xD082, 0x80, 1}, {0x91, 0, 0, 1},         {0x9B, 0, 0, 1},
        {0x00, 0, 0, 0},         {0x92, 0xA083, 0x80, 0}, {0x92, 0xA083, 0x80, 2},
        {0x93, 0xD0FF, 0x81, 0}, {0x95, 0, 0, 0},         {0x96, 0, 0, 2},
        {0x97, 0x42, 0, 0},      {0x98, 0xA083, 0, 1},    {0x99, 0, 0x80, 2},
        {0x9A, 0xA083, 0, 2},    {0x96, 0, 4, 1},         {0x97, 0x00, 0x100, 1},
        {0x92, 0xA083, 0, 64},
    };
    for (const Request& r : bad) {
        // Starts with stale bytes so that the check below proves the board empties the reply
        // itself.
        Bytes reply{1, 2, 3};
        EXPECT_EQ(board.handle(r, reply), Status::BadRequest)
            << std::hex << int(r.code) << " length " << r.length << " index " << r.index;
        EXPECT_TRUE(reply.empty());
    }
    // Several of the bad requests carry 0x83, so a board that took the mode before checking the
    // length would no longer show the reset value 0x02.
    EXPECT_EQ(board.mode(), 0x02) << "a rejected request must not change the mode";
    EXPECT_EQ(board.registers(), before);
    // 0x60 is the switch closed (bit 6) and STATUS high (bit 5), with bit 1 clear for power on. It
    // matches an untouched board, so neither bad port write took effect.
    EXPECT_EQ(board.port(0), 0x60);
}

// The write requests answer with a single zero when they ask for one byte, and 0x9A accepts a
// length of either 0 or 1. The order matters near the end: the 0x9A prefix names the chip for the
// 0x99 word write, and the 0x98 read then shows that word low byte first.
TEST(BoardFirmware, EveryAcceptedRequestRepliesWithExactlyItsLength) {
    Board board;
    play(board, {
                    {0x95, 0x00A0, 0, 1, Status::Ok, Bytes{0}},
                    {0x96, 0, 1, 1, Status::Ok, Bytes{0}},
                    {0x97, 0x5A, 1, 1, Status::Ok, Bytes{0}},
                    {0x96, 0, 1, 1, Status::Ok, Bytes{0x5A}},
                    {0x93, 0xD0AA, 0x85, 1, Status::Ok, Bytes{0}},
                    {0x9A, 0xD082, 0, 1, Status::Ok, Bytes{0}},
                    {0x9A, 0xD082, 0, 0, Status::Ok, Bytes{}},
                    {0x99, 0x1234, 0x81, 0, Status::Ok, Bytes{}},
                    {0x98, 0xD082, 0x81, 2, Status::Ok, Bytes{0x34, 0x12}},
                });
}

// Value 0xBEEF written at 0x85 puts 0xEF in R5 and 0xBE in R6, so a word read at 0x86 gives 0xBE
// followed by R7's default 0x85. The chip refuses a word that would run past R7, while the EEPROM
// wraps round.
TEST(BoardFirmware, WordTransfersMoveTwoRegistersFirstByteLow) {
    Board board;
    play(board, {
                    // Word writes take address and mode from the prefix before them.
                    {0x9A, 0xD082, 0, 0, Status::Ok},
                    {0x99, 0xBEEF, 0x85, 0, Status::Ok},
                    {0x98, 0xD082, 0x85, 2, Status::Ok, Bytes{0xEF, 0xBE}},
                    {0x98, 0xD082, 0x86, 2, Status::Ok, Bytes{0xBE, 0x85}},
                    // The second register would be past R7: nothing is moved.
                    {0x98, 0xD082, 0x87, 2, Status::Nack},
                    {0x99, 0x0000, 0x87, 0, Status::Nack},
                    {0x98, 0xD082, 0x7F, 2, Status::Nack},
                    // A prefix for the EEPROM with the chip's mode fails the writes after it.
                    {0x9A, 0xA082, 0, 0, Status::Ok},
                    {0x99, 0x1122, 0x0100, 0, Status::Nack},
                    // With the EEPROM's mode, a word at the last address wraps to address 0.
                    {0x9A, 0xA083, 0, 0, Status::Ok},
                    {0x99, 0x1122, 0xFFFF, 0, Status::Ok},
                    {0x98, 0xA083, 0xFFFF, 2, Status::Ok, Bytes{0x22, 0x11}},
                });
    EXPECT_EQ(board.registers()[7], 0x85) << "a refused word must not half-write R7";
    // The word 0x1122 went to 0xFFFF, so its low byte 0x22 took the last cell and its high byte
    // 0x11 wrapped to the first.
    EXPECT_EQ(board.eeprom(0x0000, 1), Bytes{0x11});
    EXPECT_EQ(board.eeprom(0x0100, 1), Bytes{0xFF});
}

TEST(BoardChip, StatusBitsComeFromTheChipAndCannotBeWritten) {
    struct Case {
        int revision;
        Part part;
        std::uint8_t status; // R0 bits 6:3 with the PLL locked
    };
    // Bits 5:3 hold the revision, so 5 gives 0x28 and 7 gives 0x38. Bit 6 is set in just one of
    // these cases, revision 1 of the QLK4402, which gives 0x40 + 0x08 = 0x48.
    for (Case c :
         {Case{1, Part::QLK4402, 0x48}, Case{1, Part::QLK2280, 0x08}, Case{0, Part::QLK4402, 0x00},
          Case{5, Part::QLK2280, 0x28}, Case{7, Part::QLK4402, 0x38}}) {
        BoardOptions o;
        o.revision = c.revision;
        o.part = c.part;
        Board board(o);
        SCOPED_TRACE(c.revision);
        // Bit 7 is the PLL lock, which the power-up defaults switch on, so it is added to the
        // expected status here. A refused read would fail this check too, since nullopt equals no
        // number.
        EXPECT_EQ(readChip(board, 0x80), 0x80 | c.status);
        ASSERT_EQ(send(board, 0x93, 0xD000, 0x80, 1), Status::Ok);
        EXPECT_EQ(readChip(board, 0x80), 0x80 | c.status) << "writing 0 clears no status bit";
        ASSERT_EQ(send(board, 0x93, 0xD0FF, 0x80, 1), Status::Ok);
        EXPECT_EQ(readChip(board, 0x80), 0x87 | c.status) << "only the inductor bits take a write";
        board.setRegisters({0x7A, 0, 0, 0, 0, 0, 0, 0});
        // 0x7A has bits 6:3 all set, but only its low three bits, 0x02, are taken. Bit 7 reads 0
        // this time because the zeros written to R3 and R7 release the lock.
        EXPECT_EQ(board.registers()[0], 0x02 | c.status) << "setRegisters keeps the status";
    }
}

// The lock needs bit 7 of R7 or bit 5 of R3. The values 0xDF and 0x7F set every bit except those
// two, which shows that no other bit of either register locks the PLL.
TEST(BoardChip, PllLockFollowsEnableOrForceWhilePowered) {
    Board board;
    struct Case {
        std::uint8_t r3, r7;
        bool locked;
    };
    for (Case c : {Case{0x00, 0x85, true}, Case{0x00, 0x05, false}, Case{0x20, 0x05, true},
                   Case{0xDF, 0x7F, false}}) {
        // Both registers are written in each case, because the board is shared by the loop and a
        // bit left from the case before could hold the lock.
        ASSERT_EQ(send(board, 0x93, static_cast<std::uint16_t>(0xD000 | c.r3), 0x83, 1),
                  Status::Ok);
        ASSERT_EQ(send(board, 0x93, static_cast<std::uint16_t>(0xD000 | c.r7), 0x87, 1),
                  Status::Ok);
        EXPECT_EQ(board.pllLocked(), c.locked);
        // The lock has to show in three places at once: the board's own answer, bit 7 of R0 over
        // the bus, and the STATUS pin. The dereference relies on the chip being powered and
        // switched in throughout this loop.
        EXPECT_EQ((*readChip(board, 0x80) & 0x80) != 0, c.locked);
        EXPECT_EQ((board.port(0) & 0x20) != 0, c.locked) << "STATUS pin on port 0 bit 5";
    }
    // Force PLL Lock does not lock an unpowered chip.
    board.setRegisters({0, 0, 0, 0x20, 0, 0, 0, 0x80});
    // R3 and R7 now both ask for the lock, so only the power cut by bit 1 can take it away.
    board.setPortInputs(0, 0x42);
    EXPECT_FALSE(board.pllLocked());
    EXPECT_EQ(board.port(0) & 0x20, 0);
}

TEST(BoardChip, AnswersOnlyWhilePoweredSwitchedInAndAcknowledging) {
    struct Case {
        std::uint8_t port0;
        bool nack;
        bool answers;
    };
    // The port values run through the four combinations of power and switch: 0x40 is on and
    // closed, 0x42 off and closed, 0x00 on and open, 0x02 off and open. The last case is reachable
    // but told not to acknowledge.
    for (Case c : {Case{0x40, false, true}, Case{0x42, false, false}, Case{0x00, false, false},
                   Case{0x02, false, false}, Case{0x40, true, false}}) {
        Board board;
        board.setPortInputs(0, c.port0);
        board.setChipNack(c.nack);
        SCOPED_TRACE(int(c.port0));
        EXPECT_EQ(readChip(board, 0x80).has_value(), c.answers);
        EXPECT_EQ(send(board, 0x93, 0xD011, 0x81, 1), c.answers ? Status::Ok : Status::Nack);
        EXPECT_EQ(send(board, 0x98, 0xD082, 0x80, 2), c.answers ? Status::Ok : Status::Nack);
        // The EEPROM and the ports are on USB power and answer whatever the chip does.
        EXPECT_EQ(send(board, 0x92, 0xA083, 0xA000, 1), Status::Ok);
        EXPECT_EQ(send(board, 0x96, 0, 0, 1), Status::Ok);
    }
}

TEST(BoardChip, RegistersOutsideR0ToR7Nack) {
    Board board;
    // The chip answers at sub-addresses 0x80 to 0x87. The values tried are the two just outside
    // that range and the two ends of a byte; plain 0x00 shows that the high bit is not ignored.
    for (std::uint16_t sub : {0x00, 0x7F, 0x88, 0xFF}) {
        EXPECT_FALSE(readChip(board, sub).has_value()) << sub;
        EXPECT_EQ(send(board, 0x93, 0xD000, sub, 1), Status::Nack) << sub;
    }
}

TEST(BoardPorts, Port0InputsFollowTheBoardWhateverWasWritten) {
    Board board;
    // Power on, switch closed, every other bit written 1: supplies read 0, STATUS 1 (locked).
    board.setPortInputs(0, 0xFD);
    // 0xE1 is bits 7, 6 and 0 as written plus STATUS in bit 5. The ones written to bits 2 to 4 do
    // not come back, since those pins show the supplies.
    EXPECT_EQ(board.port(0), 0xE1);
    // Power off: supplies read 1, STATUS 0; bits 0 and 7 are plain latches.
    board.setPortInputs(0, 0x02);
    // 0x1E is the written bit 1 plus bits 2 to 4 high for the missing supplies; with no power
    // STATUS stays low.
    EXPECT_EQ(board.port(0), 0x1E);
    EXPECT_FALSE(board.powered());
    EXPECT_FALSE(board.i2cClosed());
    // The same through requests.
    Bytes reply;
    ASSERT_EQ(send(board, 0x97, 0x00C1, 0, 1), Status::Ok);
    ASSERT_EQ(send(board, 0x96, 0, 0, 1, &reply), Status::Ok);
    EXPECT_EQ(reply, Bytes{0xE1}); // on, closed, locked after loading the defaults
    EXPECT_TRUE(board.powered());
    EXPECT_TRUE(board.i2cClosed());
}

TEST(BoardPorts, LatchesAndAddressStraps) {
    BoardOptions o;
    o.addressStraps = 2;
    Board board(o);
    // The straps appear in the top two bits of port 3, so 2 gives 0x80, and they are added to 0xD0
    // to give the chip address 0xD2.
    EXPECT_EQ(board.port(3), 0x80);
    EXPECT_EQ(board.chipAddress(), 0xD2);
    EXPECT_TRUE(readChip(board, 0x80, 0xD2).has_value());
    EXPECT_FALSE(readChip(board, 0x80, 0xD0).has_value());

    // 0x41 sets bit 6 and clears bit 7, so the straps now read 1 and the chip moves to 0xD1 at
    // once, without a power cycle. Bit 0 plays no part in the address.
    ASSERT_EQ(send(board, 0x97, 0x0041, 3, 1), Status::Ok); // ADD0 = 1, ADD1 = 0
    EXPECT_EQ(board.chipAddress(), 0xD1);
    EXPECT_TRUE(readChip(board, 0x80, 0xD1).has_value());
    EXPECT_FALSE(readChip(board, 0x80, 0xD2).has_value());

    for (int p : {1, 2, 3}) {
        // The high byte 0xFF must be dropped, as a port holds eight bits: port 1 is sent 0xFF3D
        // and reads back 0x3D. A different value for each port would show up two ports sharing one
        // latch.
        ASSERT_EQ(send(board, 0x97, static_cast<std::uint16_t>(0xFF00 | (0x3C + p)),
                       static_cast<std::uint16_t>(p), 1),
                  Status::Ok);
        Bytes reply;
        ASSERT_EQ(send(board, 0x96, 0, static_cast<std::uint16_t>(p), 1, &reply), Status::Ok);
        EXPECT_EQ(reply, Bytes{static_cast<std::uint8_t>(0x3C + p)}) << "port " << p;
    }
    // Port numbers outside 0 to 3 read as 0 when asked directly, whereas a request for port 4 is
    // refused.
    EXPECT_EQ(board.port(4), 0);
    EXPECT_EQ(board.port(-1), 0);
}

TEST(BoardPowerUp, LoadsCfg1WhenItsChecksumIsRightElseTheDefaults) {
    const std::array<std::uint8_t, 8> slot{0xFF, 0x25, 0x13, 0x07, 0x31, 0x0F, 0x1A, 0x07};
    const std::array<std::uint8_t, 8> defaults4402{0x80, 0x00, 0x22, 0x00, 0x22, 0xFF, 0xF0, 0x85};
    struct Case {
        int checksumError;
        Part part;
        std::array<std::uint8_t, 8> expected;
    };
    // The checksum is tried right, one too high and one too low. The first case expects R0 = 0x07
    // without the lock bit, because the slot's R3 and R7 ask for no lock; the defaults have R7 =
    // 0x85, so their R0 reads 0x80. The two parts differ in their defaults for R2 and R4.
    for (Case c : {Case{0, Part::QLK4402, {0x07, 0x25, 0x13, 0x07, 0x31, 0x0F, 0x1A, 0x07}},
                   Case{1, Part::QLK4402, defaults4402},
                   Case{-1, Part::QLK2280, {0x80, 0x00, 0x30, 0x00, 0x30, 0xFF, 0xF0, 0x85}}}) {
        BoardOptions o;
        o.part = c.part;
        Board board(o);
        // Fills the registers with values found in neither the slot nor the defaults, so that a
        // power-up which loaded nothing could not pass.
        board.setRegisters({1, 2, 3, 4, 5, 6, 7, 8});
        storeCfg1(board, slot, c.checksumError);
        powerCycle(board);
        // Status bits are the chip's: the slot's R0 = 0xFF gives only its inductor bits.
        EXPECT_EQ(board.registers(), c.expected) << "checksum off by " << c.checksumError;
    }
}

TEST(BoardPowerUp, OnlyAPowerOnEdgeLoadsAndPowerOffLosesTheRegisters) {
    Board board;
    board.setRegisters({0, 0x11, 0x22, 0, 0, 0, 0, 0x80});
    board.setPortInputs(0, 0x40); // still on: nothing reloads
    board.setPortInputs(0, 0x00); // switch open, still on
    EXPECT_EQ(board.registers()[1], 0x11);

    board.setPortInputs(0, 0x42);
    EXPECT_FALSE(board.powered());
    EXPECT_FALSE(readChip(board, 0x81).has_value());
    board.setPortInputs(0, 0x40);
    // The EEPROM is still erased here, and eight bytes of 0xFF sum to 0xF7, not to the stored
    // 0xFF, so the slot is refused and the defaults are loaded.
    EXPECT_EQ(board.registers()[1], 0x00) << "a power cycle brings the defaults back";
    EXPECT_EQ(board.registers()[2], 0x22);
}

// The block-diagram page's power-up sequence on a board that starts unpowered and switched out.
TEST(BoardPowerUp, ProgramSequenceBringsUpALockedLiveChip) {
    BoardOptions o;
    o.powered = false;
    o.i2cClosed = false;
    Board board(o);
    EXPECT_FALSE(readChip(board, 0x80).has_value());
    Bytes reply;
    ASSERT_EQ(send(board, 0x96, 0, 0, 1, &reply), Status::Ok);
    EXPECT_EQ(reply[0], 0x1E);
    // Clears bit 1 to switch the power on while keeping the other pins as read: 0x1E becomes 0x1C.
    // Bit 6 is still 0, so the switch stays open until a later write.
    std::uint8_t p = reply[0] & ~0x02;
    ASSERT_EQ(send(board, 0x97, p, 0, 1), Status::Ok);
    ASSERT_EQ(send(board, 0x96, 0, 0, 1, &reply), Status::Ok);
    p = reply[0] & ~0x40;
    ASSERT_EQ(send(board, 0x97, p, 0, 1), Status::Ok);
    // 0x5C holds bit 6, which closes the switch, and bits 2 to 4, which cannot change what the
    // supply pins read. Bit 1 stays clear in each write from here on, so opening and closing the
    // switch never cuts the power or reloads the registers.
    p |= 0x5C;
    ASSERT_EQ(send(board, 0x97, p, 0, 1), Status::Ok);
    p &= ~0x40;
    ASSERT_EQ(send(board, 0x97, p, 0, 1), Status::Ok);
    p |= 0x5C;
    ASSERT_EQ(send(board, 0x97, p, 0, 1), Status::Ok);

    ASSERT_EQ(send(board, 0x96, 0, 0, 1, &reply), Status::Ok);
    EXPECT_EQ(reply[0], 0x60) << "supplies lit, STATUS locked, switch closed";
    EXPECT_EQ(readChip(board, 0x80), 0x80);
    EXPECT_EQ(readChip(board, 0x87), 0x85);
}

TEST(BoardFaults, KthRequestFailsWithoutEffect) {
    Board board;
    // Counts start from the next request and several can be pending together, so these two hit the
    // third and fifth steps of the transcript below.
    board.failRequest(3);
    board.failRequest(5);
    play(board, {
                    {0x92, 0xD082, 0x80, 1, Status::Ok},
                    {0x96, 0, 0, 1, Status::Ok},
                    {0x93, 0xD077, 0x81, 1, Status::Nack}, // 3rd: not carried out
                    {0x92, 0xD082, 0x81, 1, Status::Ok, Bytes{0x00}},
                    {0x94, 0, 0, 1, Status::Nack}, // 5th fails even though it is malformed
                    {0x94, 0, 0, 1, Status::BadRequest},
                });
    board.failRequest(2);
    // Without this the second request of the next transcript would fail, as the line before
    // planned it.
    board.failRequest(0); // clears
    play(board, {{0x96, 0, 0, 1, Status::Ok}, {0x96, 0, 0, 1, Status::Ok}});
}

TEST(BoardFaults, ChipNackSparesEepromAndPorts) {
    Board board;
    board.setChipNack(true);
    play(board, {
                    {0x92, 0xD082, 0x80, 1, Status::Nack},
                    {0x92, 0xA083, 0xA000, 1, Status::Ok},
                    {0x96, 0, 3, 1, Status::Ok},
                });
    board.setChipNack(false);
    play(board, {{0x92, 0xD082, 0x80, 1, Status::Ok}});
}

TEST(BoardFaults, UnpluggedBoardAnswersBusyAndKeepsItsFaultPlan) {
    Board board;
    int calls = 0;
    // Starts as true so that the first call, which must report false, is seen to have changed it.
    bool seen = true;
    board.setPlugListener([&](bool plugged) {
        ++calls;
        seen = plugged;
        EXPECT_EQ(board.plugged(), plugged) << "the listener sees the new state";
    });
    board.failRequest(1);
    board.unplug();
    board.unplug(); // no change, no call
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(seen);
    // Requests to an unplugged board are not counted by the fault plan. The failure planned for
    // request 1 therefore waits and strikes the first request after plug.
    play(board, {{0x96, 0, 0, 1, Status::Busy}, {0x92, 0xD082, 0x80, 1, Status::Busy}});
    board.plug();
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(seen);
    play(board, {{0x96, 0, 0, 1, Status::Nack}, {0x96, 0, 0, 1, Status::Ok}});
}

TEST(BoardLog, RecordsEveryRequestWithStatusAndReply) {
    Board board;
    board.setChipNack(true);
    play(board, {
                    {0x96, 0, 3, 1, Status::Ok},
                    {0x92, 0xD082, 0x80, 1, Status::Nack},
                    {0x94, 0x1234, 0x5678, 9, Status::BadRequest},
                });
    // The log keeps refused requests as well, with their fields as sent, even a length the board
    // would never accept.
    auto log = board.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].request.code, 0x96);
    EXPECT_EQ(log[0].request.index, 3);
    EXPECT_EQ(log[0].status, Status::Ok);
    EXPECT_EQ(log[0].reply, Bytes{0x00});
    EXPECT_EQ(log[1].status, Status::Nack);
    EXPECT_TRUE(log[1].reply.empty());
    EXPECT_EQ(log[2].request.value, 0x1234);
    EXPECT_EQ(log[2].request.index, 0x5678);
    EXPECT_EQ(log[2].request.length, 9);
    EXPECT_EQ(log[2].status, Status::BadRequest);
    board.clearLog();
    EXPECT_TRUE(board.log().empty());
    play(board, {{0x98, 0xA083, 0, 2, Status::Ok}});
    ASSERT_EQ(board.log().size(), 1u);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(board.log()[0].reply, (Bytes{0xFF, 0xFF}));
}

TEST(BoardLog, KeepsOnlyTheMostRecentEntries) {
    Board board;
    const std::size_t extra = 5;
    // The loop counter travels in value, so each entry tells which request it came from. With 5
    // requests over capacity, entries 0 to 4 are pushed out and the oldest one left carries 5.
    for (std::size_t i = 0; i < Board::kLogCapacity + extra; ++i) {
        Bytes reply;
        board.handle(Request{0x95, static_cast<std::uint16_t>(i), 0, 1}, reply);
    }
    auto log = board.log();
    ASSERT_EQ(log.size(), Board::kLogCapacity);
    EXPECT_EQ(log.front().request.value, extra);
    EXPECT_EQ(log.back().request.value,
              static_cast<std::uint16_t>(Board::kLogCapacity + extra - 1));
}

TEST(BoardObserver, SeesEachRequestAfterItIsHandled) {
    Board board;
    std::vector<boardsim::LogEntry> seen;
    board.setRequestObserver([&](const boardsim::LogEntry& e) {
        // Called outside the lock: the board can be asked from here.
        EXPECT_EQ(board.log().size(), seen.size() + 1);
        seen.push_back(e);
    });
    play(board, {{0x96, 0, 0, 1, Status::Ok}, {0x94, 0, 0, 1, Status::BadRequest}});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].reply, Bytes{0x60});
    EXPECT_EQ(seen[1].status, Status::BadRequest);
}

// The delay each answer is held back by: the bridge's USB transfer, then the I2C transaction at
// the clock of the mode byte in force (9 clocks a byte, one more for each start, repeated start
// and stop), then for EEPROM writes the EEPROM's 5 ms write cycle.
TEST(BoardTiming, EachAnswerCarriesItsTransferBusAndWriteCycleTime) {
    using std::chrono::nanoseconds;
    // Bit 7 of the mode byte picks the clock: 0x82 and 0x83 run at 400 kHz, 0x02 and 0x03 at 100
    // kHz.
    constexpr long kSlow = 10'000; // one clock at 100 kHz, in ns
    constexpr long kFast = 2'500;  // at 400 kHz
    constexpr long kWriteCycle = 5'000'000;
    struct Row {
        const char* what;
        Request request;
        Status status;
        long busNs; // the I2C part, write cycle included
        bool failNext = false;
    };
    // The rows depend on their order, since writes use the mode last received. The byte write
    // after the first chip read runs at 400 kHz because that read carried 0x82, and the chip write
    // near the end is refused because the EEPROM read left 0x03 in force.
    const std::vector<Row> rows = {
        {"port read: no bus", {0x96, 0, 0, 1}, Status::Ok, 0},
        {"chip byte read at 400 kHz: addr, sub, addr, data",
         {0x92, 0xD082, 0x85, 1},
         Status::Ok,
         (4 * 9 + 3) * kFast},
        {"chip byte write, mode kept: addr, sub, data",
         {0x93, 0xD0FF, 0x85, 1},
         Status::Ok,
         (3 * 9 + 2) * kFast},
        {"chip byte read at 100 kHz", {0x92, 0xD002, 0x85, 1}, Status::Ok, (4 * 9 + 3) * kSlow},
        {"chip word read: two data bytes",
         {0x98, 0xD002, 0x86, 2},
         Status::Ok,
         (5 * 9 + 3) * kSlow},
        {"word prefix: no bus", {0x9A, 0xA083, 0, 0}, Status::Ok, 0},
        {"EEPROM word write at 400 kHz: addr, 2 sub, 2 data",
         {0x99, 0x3412, 0x0100, 0},
         Status::Ok,
         (5 * 9 + 2) * kFast + kWriteCycle},
        {"EEPROM byte read at 100 kHz", {0x92, 0xA003, 0x0100, 1}, Status::Ok, (5 * 9 + 3) * kSlow},
        {"EEPROM byte write",
         {0x93, 0xA077, 0x0102, 1},
         Status::Ok,
         (4 * 9 + 2) * kSlow + kWriteCycle},
        {"chip under the EEPROM's width: the address is not acknowledged",
         {0x93, 0xD011, 0x85, 1},
         Status::Nack,
         (1 * 9 + 2) * kSlow},
        {"unknown code: no bus", {0x94, 0, 0, 1}, Status::BadRequest, 0},
        {"failed by the fault plan: no bus", {0x92, 0xD082, 0x85, 1}, Status::Nack, 0, true},
    };
    // A transfer time of -1 marks the mode in which the whole delay is zero, bus and write cycle
    // included. Otherwise the parts add up: a chip byte read takes 39 clocks or 97,500 ns, so it
    // is held back 1,097,500 ns at full speed and 222,500 ns at high speed.
    const std::pair<boardsim::Timing, long> timings[] = {
        {boardsim::Timing::UsbFullSpeed, 1'000'000},
        {boardsim::Timing::UsbHighSpeed, 125'000},
        {boardsim::Timing::Instant, -1},
    };
    for (auto [timing, transferNs] : timings) {
        SCOPED_TRACE(boardsim::timingName(timing));
        BoardOptions o;
        o.timing = timing;
        Board board(o);
        std::vector<nanoseconds> observed;
        board.setRequestObserver([&](const boardsim::LogEntry& e) { observed.push_back(e.delay); });
        for (const Row& row : rows) {
            if (row.failNext) {
                board.failRequest(1);
            }
            Bytes reply;
            // Starts at -1, which is no valid delay, so a request that left it unset would be
            // caught.
            nanoseconds delay{-1};
            ASSERT_EQ(board.handle(row.request, reply, delay), row.status) << row.what;
            EXPECT_EQ(delay, nanoseconds(transferNs < 0 ? 0 : transferNs + row.busNs)) << row.what;
        }
        // The word 0x3412 was stored low byte first at 0x0100 and the byte 0x77 went to 0x0102, so
        // the timed writes really took place.
        EXPECT_EQ(board.eeprom(0x0100, 3), (Bytes{0x12, 0x34, 0x77}));
        board.unplug();
        Bytes reply;
        nanoseconds delay{-1};
        EXPECT_EQ(board.handle(Request{0x96, 0, 0, 1}, reply, delay), Status::Busy);
        EXPECT_EQ(delay, nanoseconds(0)) << "an unplugged board does not answer at all";

        auto log = board.log();
        // The extra entry is the request sent while unplugged, which is logged and observed like
        // the others.
        ASSERT_EQ(log.size(), rows.size() + 1);
        ASSERT_EQ(observed.size(), log.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(log[i].delay, observed[i]) << rows[i].what;
            EXPECT_EQ(log[i].delay, nanoseconds(transferNs < 0 ? 0 : transferNs + rows[i].busNs))
                << rows[i].what;
        }
    }
}
