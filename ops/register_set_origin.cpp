// SPDX-License-Identifier: MIT
#include "ops/register_set_origin.h"

#include <pyxalink/pyxalink.h>

#include "model/atomic_file.h"
#include "model/register_image.h"
#include "ops/frequency_plan.h"

// Describes where a register set came from and saves the chip's current set with that description;
// the save reads into RegisterImage first, then formats from it.
RegisterSetOrigin RegisterSetOriginOf(const std::uint8_t* registers) {
    RegisterSetOrigin origin;
    origin.part = IdentifyChipPart(registers);
    char path[512] = {};
    // Without a path from the library, device keeps its default.
    if (Pyxa_GetDevicePath(path, sizeof path) == 0)
        origin.device = path;
    return origin;
}

ChipSetSaveResult SaveChipRegisterSet(const std::string& path) {
    ChipSetSaveResult result;
    if (ReadRegisterImage() != 0) {
        result.outcome = ChipSetSave::ReadFailed;
        return result;
    }
    result.error = WriteFileAtomically(
        path, FormatRegisterSet(std::span<const std::uint8_t, 8>(RegisterImage, 8),
                                RegisterSetOriginOf(RegisterImage)));
    // An empty error text means the write succeeded, and outcome keeps its initial Saved.
    if (!result.error.empty())
        result.outcome = ChipSetSave::WriteFailed;
    return result;
}
