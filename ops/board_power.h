// SPDX-License-Identifier: MIT
// The board's switches: the 1.8 V power with its power-up sequence, the chip's I2C switch, and
// Force PLL Lock. Each port change is a read-modify-write of port 0; a port read that fails
// writes nothing for that step (never a byte nobody read).
#pragma once

#include "ops/board_link.h"

#include <string>

// How a sequence of port requests went.
struct StepResult {
    std::string failedStep; // the first request that failed, e.g. "port 0 read (step 2)"; empty
                            // when all succeeded
    bool ok() const { return failedStep.empty(); }
};

// Power on, then the I2C switch cycled off-on-off-on with a 125 ms wait before each of the last
// three writes while the supplies settle. The waits happen whatever failed.
StepResult PowerUpBoard(const WaitFn& wait, BoardState& board = ProgramBoard());

struct PowerOnResult {
    StepResult steps;
    bool imageRead = false; // the whole-image read after the power-up answered
    std::string chipPart;   // IdentifyChipPart of that image; empty when it was not read
};

// The power switch turned on: the power-up sequence, then a whole-image read and the part told
// apart from it.
PowerOnResult SwitchPowerOn(const WaitFn& wait, BoardState& board = ProgramBoard());
// Power off (port 0 bits 1..4 set).
StepResult SwitchPowerOff(BoardState& board = ProgramBoard());
// I2C switch closed with the supplies' bits set (port 0 | 0x5C).
StepResult SwitchI2cOn(BoardState& board = ProgramBoard());
// I2C switch open (port 0 bit 6 cleared).
StepResult SwitchI2cOff(BoardState& board = ProgramBoard());

// Sets the Force PLL Lock field of RegisterImage and writes the whole image; false when the
// write failed.
bool SetForcePllLock(bool on, BoardState& board = ProgramBoard());
