// SPDX-License-Identifier: MIT
#include "ops/board_power.h"

#include "model/register_image.h"
#include "ops/chip_transfers.h"
#include "ops/diagram_texts.h"
#include "ops/port_access.h"

#include <pyxalink/pyxalink.h>

namespace {

using opsdetail::kStatusPort;

constexpr int kPowerUpStepMs = 125;
// The power bit works inverted: set means off, which is how PortStatus::powerOn reads it.
constexpr std::uint8_t kPowerOff = 0x02;
constexpr std::uint8_t kI2cOn = 0x40;
// 0x40 for the I2C switch plus 0x1C, the bits 2 to 4 that PortStatus reads as the supply lamps.
// The power-off mask below is the same 0x1C plus 0x02.
constexpr std::uint8_t kI2cOnWithSupplies = 0x5C;
constexpr std::uint8_t kPowerOffWithSupplies = 0x1E;

// Records the first failure of a sequence, naming the request and the step it belongs to.
class Steps {
public:
    explicit Steps(BoardState& board) : m_board(board) {}
    std::optional<std::uint8_t> Read(int step) {
        std::optional<std::uint8_t> value = ReadMicroPort(kStatusPort, m_board);
        if (!value) {
            Fail("port 0 read", step);
        }
        return value;
    }
    void Write(std::optional<std::uint8_t> value, int step) {
        // An absent value comes from a failed read that Read has already recorded, so the write is
        // skipped without a second failure.
        if (!value) {
            return;
        }
        if (BoardWritePort(m_board, kStatusPort, *value) != 0) {
            Fail("port 0 write", step);
        }
    }
    StepResult result() const { return m_result; }

private:
    void Fail(const char* what, int step) {
        // Later failures are often consequences of the first, so the first one is kept.
        if (m_result.ok()) {
            m_result.failedStep = std::string(what) + " (step " + std::to_string(step) + ")";
        }
    }
    BoardState& m_board;
    StepResult m_result;
};

// An absent value passes through SetBits and ClearBits unchanged, which lets a failed read reach
// Write and stop there. A port byte of 0x02 with 0x5C set becomes 0x5E.
std::optional<std::uint8_t> SetBits(std::optional<std::uint8_t> value, std::uint8_t bits) {
    return value ? std::optional<std::uint8_t>(*value | bits) : std::nullopt;
}

std::optional<std::uint8_t> ClearBits(std::optional<std::uint8_t> value, std::uint8_t bits) {
    return value ? std::optional<std::uint8_t>(*value & ~bits) : std::nullopt;
}

} // namespace

// If port 0 reads 0x42, step 1 writes 0x40. If step 2 then reads that 0x40 back, steps 2 to 5
// write 0x00, 0x5C, 0x00 and 0x5C.
StepResult PowerUpBoard(const WaitFn& wait, BoardState& board) {
    Steps steps(board);
    steps.Write(ClearBits(steps.Read(1), kPowerOff), 1);
    // This one read is the base of the remaining four writes. If it fails, none of them goes out
    // and the result names "port 0 read (step 2)", unless step 1 had failed already.
    const std::optional<std::uint8_t> port0 = ClearBits(steps.Read(2), kI2cOn);
    steps.Write(port0, 2);
    // The I2C switch is cycled with pauses while the supplies settle.
    wait(kPowerUpStepMs);
    steps.Write(SetBits(port0, kI2cOnWithSupplies), 3);
    wait(kPowerUpStepMs);
    steps.Write(port0, 4);
    wait(kPowerUpStepMs);
    steps.Write(SetBits(port0, kI2cOnWithSupplies), 5);
    return steps.result();
}

PowerOnResult SwitchPowerOn(const WaitFn& wait, BoardState& board) {
    PowerOnResult result;
    result.steps = PowerUpBoard(wait, board);
    result.imageRead = ReadRegisterImage(board) == 0;
    // The part is told only from an image read just now; after a failed read the registers could
    // be those of an earlier chip.
    if (result.imageRead) {
        result.chipPart = IdentifyChipPart(board.registerImage);
    }
    return result;
}

StepResult SwitchPowerOff(BoardState& board) {
    Steps steps(board);
    steps.Write(SetBits(steps.Read(1), kPowerOffWithSupplies), 1);
    return steps.result();
}

StepResult SwitchI2cOn(BoardState& board) {
    Steps steps(board);
    steps.Write(SetBits(steps.Read(1), kI2cOnWithSupplies), 1);
    return steps.result();
}

StepResult SwitchI2cOff(BoardState& board) {
    Steps steps(board);
    steps.Write(ClearBits(steps.Read(1), kI2cOn), 1);
    return steps.result();
}

bool SetForcePllLock(bool on, BoardState& board) {
    // The field is changed in the image before the transfer, and nothing here puts it back when
    // the write fails. The whole image goes out, so it must hold the current registers beforehand
    // or older values overwrite them.
    Encode(fields::ForcePllLock, on ? 1u : 0u, board.registerImage);
    return WriteRegisterImage(board) == 0;
}
