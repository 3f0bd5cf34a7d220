// SPDX-License-Identifier: MIT
#include "model/register_image.h"

#include "model/eeprom_window.h"

#include <pyxalink/pyxalink.h>

namespace {

// Gives the register bits their meaning and moves the whole image between host and chip. Decode
// and Encode work on any eight-byte image through a Field's register, low bit and width, so a
// change to one field leaves its neighbours alone. ReadRegisterImage fills the board's own copy
// and WriteRegisterImage sends that copy, so edits made with Encode reach the chip only with a
// write.
constexpr Field kFieldTable[] = {
    fields::Inductor,
    fields::Revision,
    fields::Mode,
    fields::PllLock,
    fields::PhaseSelectP1,
    fields::PhaseSelectEnable,
    fields::DividerP1,
    fields::P1BypassPll,
    fields::P1PostDividerEnable,
    fields::PhaseSelectP0,
    fields::ForcePllLock,
    fields::DividerP0,
    fields::P0BypassPll,
    fields::P0PostDividerEnable,
    fields::Output4,
    fields::Output5,
    fields::Output6,
    fields::Output7,
    fields::Output8,
    fields::Output9,
    fields::Output10,
    fields::ChipEnable,
    fields::PllBwSelect,
    fields::Output0,
    fields::Output1,
    fields::Output2,
    fields::Output3,
    fields::DividerN,
    fields::DividerM,
    fields::PllEnable,
};

} // namespace

std::span<const Field> FieldTable() {
    return kFieldTable;
}

const std::array<Field, 11>& OutputEnableFields() {
    return kOutputEnableFields;
}

unsigned Decode(const Field& field, const std::uint8_t* image) {
    return field.valueIn(image);
}

// A value too wide for the field loses its high bits without an error. Divider N set to 3 in an R7
// of 0x95: the mask 0x0F clears it to 0x90, and the result is 0x93.
void Encode(const Field& field, unsigned value, std::uint8_t* image) {
    const auto cleared =
        static_cast<unsigned>(image[field.reg]) & ~static_cast<unsigned>(field.byteMask());
    image[field.reg] =
        static_cast<std::uint8_t>(cleared | ((value & field.mask()) << field.lowBit));
}

// Fields are matched by name, so a copy of a Field works too. The span can be shorter than the
// field's code range: Divider N has four bits but ten entries, so check a code against size()
// before indexing.
std::span<const int> DivisorTable(const Field& field) {
    if (field.name == fields::DividerM.name)
        return g_dividerMTable;
    if (field.name == fields::DividerN.name)
        return g_dividerNTable;
    if (field.name == fields::DividerP0.name || field.name == fields::DividerP1.name)
        return g_dividerPTable;
    return {};
}

std::string_view InductorName(unsigned code, bool revisionOne) {
    // The words before the first that gives a value: an inductance ("L=5.30nH") or a range.
    const std::string_view text = InductorText(code, revisionOne);
    std::size_t end = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t space = text.find(' ', start);
        if (space == std::string_view::npos)
            space = text.size();
        const std::string_view word = text.substr(start, space - start);
        if (word.find_first_of("=~") != std::string_view::npos)
            break;
        // end trails the last word kept: for "Aluminum inductor A L=5.30nH" it goes 8, 17, 19 and
        // the loop stops at "L=5.30nH". "Reserved" has no value word and is returned whole.
        end = space;
        start = space + 1;
    }
    return text.substr(0, end);
}

bool IsRevisionOne(std::uint8_t r0) {
    return (r0 & 0x38) == 0x08;
}

int ReadRegisterImage(BoardState& board) {
    const int result = BoardReadI2C(board, kRegisterBase, kRegisterCount, board.registerImage);
    // Only a read that succeeded clears the flag; after a failed one, an unknown bridge mode stays
    // unknown.
    if (result == 0) {
        BridgeModeCarried(board);
    }
    return result;
}

int WriteRegisterImage(BoardState& board) {
    if (!EnsureChipMode(board)) {
        return 1;
    }
    return BoardWriteI2C(board, kRegisterBase, kRegisterCount, board.registerImage);
}
