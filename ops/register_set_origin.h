// SPDX-License-Identifier: MIT
// Register sets from the chip: what a saved set says about where it came from, and the save.
#pragma once

#include "model/board_state.h"
#include "model/register_set_file.h"

#include <cstdint>
#include <string>

// Where a set read from the chip comes from: the part told from the registers, and the device the
// library has open. The program, the command line and Python save with the same words.
RegisterSetOrigin RegisterSetOriginOf(const std::uint8_t* registers,
                                      BoardState& board = ProgramBoard());

enum class ChipSetSave {
    Saved,
    ReadFailed,  // the chip did not answer the register read: no file was written
    WriteFailed, // the registers were read (RegisterImage holds them) but the file was not written
};
struct ChipSetSaveResult {
    ChipSetSave outcome = ChipSetSave::Saved;
    std::string error; // WriteFailed: why, as WriteFileAtomically says it
};

// One whole-image read, then the set with its origin written whole to path (or left as it was).
ChipSetSaveResult SaveChipRegisterSet(const std::string& path, BoardState& board = ProgramBoard());
