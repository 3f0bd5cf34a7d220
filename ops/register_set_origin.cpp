// SPDX-License-Identifier: MIT
#include "ops/register_set_origin.h"

#include <pyxalink/pyxalink.h>

#include "model/atomic_file.h"
#include "model/register_image.h"
#include "ops/diagram_texts.h"

// Reads the chip's registers into the board's image and saves that image to a file, labelled with
// the part told from the same bytes and the path of the board's device.
RegisterSetOrigin RegisterSetOriginOf(const std::uint8_t* registers, BoardState& board) {
    RegisterSetOrigin origin;
    origin.part = IdentifyChipPart(registers);
    origin.device = BoardDevicePath(board);
    return origin;
}

ChipSetSaveResult SaveChipRegisterSet(const std::string& path, BoardState& board) {
    ChipSetSaveResult result;
    if (ReadRegisterImage(board) != 0) {
        result.outcome = ChipSetSave::ReadFailed;
        return result;
    }
    result.error = WriteFileAtomically(
        path, FormatRegisterSet(std::span<const std::uint8_t, 8>(board.registerImage, 8),
                                RegisterSetOriginOf(board.registerImage, board)));
    // The outcome starts as Saved, so only a non-empty error text turns it into a failure.
    if (!result.error.empty())
        result.outcome = ChipSetSave::WriteFailed;
    return result;
}
