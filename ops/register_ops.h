// SPDX-License-Identifier: MIT
// The chip's register image as whole-image transfers and by field: setting fields on the image
// read from the chip, and finding a field by the name a user types.
#pragma once

#include "model/register_image.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

// The whole-image read and write are ReadRegisterImage() and WriteRegisterImage() of the model:
// eight byte reads or writes at 0x80, through RegisterImage.

// The bits of each register the chip lets a write change (R0 bits 7:3 are status).
std::uint8_t WritableMask(int reg);

// The fields of the register breakdown page, in its order: every field but Force PLL Lock,
// which is the block-diagram page's check box.
std::span<const Field* const> BreakdownFields();
// Every field of the field table, in register and bit order (R0 bit 0 first, R7 bit 7 last), as
// register-set files list them: the one order of `regs`, `get`/`set --help`, the JSON documents
// and Python's field list. The register page keeps its own exchange order (BreakdownFields).
std::span<const Field* const> AllFields();

// The field whose label matches name, case-insensitively and with spaces, '-', '_', '/', '['
// and ']' ignored ("divider-n", "ypyn4"); nullptr when none does.
const Field* FindField(std::string_view name);
// The field whose label is nearest to name (for "did you mean"); never nullptr.
const Field& ClosestField(std::string_view name);

struct FieldAssignment {
    const Field* field;
    unsigned value;
};

enum class ApplyOutcome {
    Applied,        // written and read back equal in every writable bit
    Refused,        // a status field or a value too wide for its field: nothing was sent
    ReadFailed,     // the image read failed: nothing was written
    WriteFailed,    // the whole-image write failed (the chip may hold part of it)
    ReadBackFailed, // written, but the read back failed
    Mismatch,       // read back, and the registers in `differing` do not hold what was written
};

struct ApplyResult {
    ApplyOutcome outcome = ApplyOutcome::ReadFailed;
    const FieldAssignment* refused = nullptr; // the assignment refused, for Refused
    std::array<std::uint8_t, 8> written{};    // the image as written
    std::array<std::uint8_t, 8> readBack{};   // the image as read back
    std::vector<int> differing;               // register numbers, for Mismatch
};

// One whole-image read into RegisterImage, every assignment encoded through the field table,
// one whole-image write, one read back (RegisterImage then holds the chip's registers); the
// writable bits of each register are compared.
ApplyResult ApplyFieldAssignments(std::span<const FieldAssignment> assignments,
                                  BoardState& board = ProgramBoard());
// The same with the assignments chosen from the image as read, before any is encoded (a value
// that depends on what the chip holds). A refused choice is refused after the read; nothing is
// written then.
ApplyResult ApplyChosenAssignments(
    const std::function<std::vector<FieldAssignment>(const std::uint8_t* image)>& choose,
    BoardState& board = ProgramBoard());

// A whole register set (a file's eight bytes) into the chip as ApplyFieldAssignments writes
// fields: every bit of RegisterSetMask takes the set's value (the bits that belong to no field
// as well) and is compared on the read back; the status fields stay the chip's.
ApplyResult ApplyRegisterSet(std::span<const std::uint8_t, 8> registers,
                             BoardState& board = ProgramBoard());
