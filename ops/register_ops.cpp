// SPDX-License-Identifier: MIT
#include "ops/register_ops.h"
#include "model/register_set_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace {

namespace f = fields;

// Finds register fields by name and changes the chip's registers through one common sequence. The
// lookups walk FieldTable() and send nothing to the board. The Apply functions differ in the edit
// and mask they hand to WriteAndReadBack, which reads the registers into board.registerImage, lets
// the edit change them there, writes them, and compares a second read with what was written.
// Assignments pass Refused before they are encoded. The list here fixes the order in which
// BreakdownFields returns its fields.
constexpr const Field* kBreakdownOrder[] = {
    &f::P0BypassPll,
    &f::P1BypassPll,
    &f::ChipEnable,
    &f::DividerM,
    &f::DividerN,
    &f::DividerP0,
    &f::Inductor,
    &f::DividerP1,
    &f::P0PostDividerEnable,
    &f::P1PostDividerEnable,
    &f::PhaseSelectEnable,
    &f::PhaseSelectP0,
    &f::PhaseSelectP1,
    &f::PllBwSelect,
    &f::PllEnable,
    &f::Output0,
    &f::Output1,
    &f::Output10,
    &f::Output2,
    &f::Output3,
    &f::Output4,
    &f::Output5,
    &f::Output6,
    &f::Output7,
    &f::Output8,
    &f::Output9,
    &f::PllLock,
    &f::Revision,
    &f::Mode,
};

// The label as a name is compared: lower case, without the characters a user may leave out.
std::string Folded(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == ' ' || c == '-' || c == '_' || c == '/' || c == '[' || c == ']') {
            continue;
        }
        // tolower is undefined for negative values, which a plain char from 0x80 up can have.
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

// Levenshtein distance in a single row: after pass i, row[j] is the number of edits that turn the
// first i characters of a into the first j of b. "pll" to "pl" gives 1.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, because the next column needs the previous pass's
            // value as its diagonal.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

// Bits that belong to no field stay 0 here, so the comparison after a write ignores them.
std::uint8_t WritableMask(int reg) {
    std::uint8_t mask = 0;
    for (const Field& field : FieldTable()) {
        if (field.reg == reg && !IsStatusField(field)) {
            mask = static_cast<std::uint8_t>(mask | field.byteMask());
        }
    }
    return mask;
}

std::span<const Field* const> BreakdownFields() {
    return kBreakdownOrder;
}

std::span<const Field* const> AllFields() {
    static const std::vector<const Field*> all = [] {
        std::vector<const Field*> fields;
        for (const Field& field : FieldTable())
            fields.push_back(&field);
        return fields;
    }();
    return all;
}

const Field* FindField(std::string_view name) {
    // A label as the register page shows it is the common case (scripts, register-set files),
    // found without folding every label.
    for (const Field& field : FieldTable()) {
        if (field.name == name) {
            return &field;
        }
    }
    // "Divider M" and "divider_m" both fold to "dividerm". If two labels fold alike, the earlier
    // one in the table is returned.
    const std::string wanted = Folded(name);
    for (const Field& field : FieldTable()) {
        if (Folded(field.name) == wanted) {
            return &field;
        }
    }
    return nullptr;
}

// Returns a field however distant the name is, and the earlier one on a tie. The table must not be
// empty.
const Field& ClosestField(std::string_view name) {
    const std::string wanted = Folded(name);
    const Field* best = &FieldTable().front();
    std::size_t bestDistance = EditDistance(wanted, Folded(best->name));
    for (const Field& field : FieldTable()) {
        const std::size_t distance = EditDistance(wanted, Folded(field.name));
        if (distance < bestDistance) {
            best = &field;
            bestDistance = distance;
        }
    }
    return *best;
}

namespace {

// Gives the first assignment that cannot be applied, as a pointer into the caller's span, or null
// when all can. The null test on the field has to come first.
const FieldAssignment* Refused(std::span<const FieldAssignment> assignments) {
    for (const FieldAssignment& a : assignments) {
        if (a.field == nullptr || IsStatusField(*a.field) || a.value > a.field->mask()) {
            return &a;
        }
    }
    return nullptr;
}

// Only for lists that Refused let through, as the field pointer is not checked again.
void EncodeAll(std::span<const FieldAssignment> assignments, std::uint8_t* image) {
    for (const FieldAssignment& a : assignments) {
        Encode(*a.field, a.value, image);
    }
}

// One whole-image read into board.registerImage, edit() on it, one whole-image write and one read
// back, compared in the bits compareMask(r) gives for each register. An edit that returns false
// refuses the image it was given: nothing is written then.
template <class Edit, class Mask>
ApplyResult WriteAndReadBack(BoardState& board, Edit edit, Mask compareMask) {
    ApplyResult result;
    // The image is written whole, so this read supplies the values of the bits the edit leaves
    // alone.
    if (ReadRegisterImage(board) != 0) {
        result.outcome = ApplyOutcome::ReadFailed;
        return result;
    }
    if (!edit()) {
        result.outcome = ApplyOutcome::Refused;
        return result;
    }
    // Copied now because the read back overwrites board.registerImage.
    result.written = std::to_array(board.registerImage);
    if (WriteRegisterImage(board) != 0) {
        result.outcome = ApplyOutcome::WriteFailed;
        return result;
    }
    if (ReadRegisterImage(board) != 0) {
        result.outcome = ApplyOutcome::ReadBackFailed;
        return result;
    }
    result.readBack = std::to_array(board.registerImage);
    for (int r = 0; r < kRegisterCount; ++r) {
        const std::uint8_t mask = compareMask(r);
        // With mask 0x7f, 0x15 written and 0x95 read back count as equal, since both leave 0x15.
        if ((result.written[r] & mask) != (result.readBack[r] & mask)) {
            result.differing.push_back(r);
        }
    }
    // A mismatch is reported, not undone: the board keeps the write, and board.registerImage holds
    // what was read back.
    result.outcome = result.differing.empty() ? ApplyOutcome::Applied : ApplyOutcome::Mismatch;
    return result;
}

} // namespace

ApplyResult ApplyFieldAssignments(std::span<const FieldAssignment> assignments, BoardState& board) {
    // Checked before any transfer, so a bad list does not reach the board. The result points into
    // the caller's assignments, which must outlive it.
    if (const FieldAssignment* refused = Refused(assignments)) {
        ApplyResult result;
        result.outcome = ApplyOutcome::Refused;
        result.refused = refused;
        return result;
    }
    return WriteAndReadBack(
        board,
        [&] {
            EncodeAll(assignments, board.registerImage);
            return true;
        },
        WritableMask);
}

ApplyResult ApplyChosenAssignments(
    const std::function<std::vector<FieldAssignment>(const std::uint8_t* image)>& choose,
    BoardState& board) {
    return WriteAndReadBack(
        board,
        [&] {
            // Runs after the read, so the choice can depend on the chip's present values. An empty
            // choice still writes the image back unchanged.
            const std::vector<FieldAssignment> assignments = choose(board.registerImage);
            // The pointer is not passed on, because it leads into a vector that ends with this
            // lambda; the caller sees only the outcome Refused.
            if (Refused(assignments) != nullptr) {
                return false;
            }
            EncodeAll(assignments, board.registerImage);
            return true;
        },
        WritableMask);
}

ApplyResult ApplyRegisterSet(std::span<const std::uint8_t, 8> registers, BoardState& board) {
    // Every bit but the status takes the set's value, the bits of no field too: the chip then
    // holds the file, as the register page's Load writes it whole.
    return WriteAndReadBack(
        board,
        [&] {
            for (int r = 0; r < kRegisterCount; ++r) {
                const std::uint8_t set = RegisterSetMask(r);
                // With set 0xF0, an image byte 0x3C and a file byte 0xA5 give 0x0C | 0xA0, which
                // is 0xAC.
                board.registerImage[r] = static_cast<std::uint8_t>((board.registerImage[r] & ~set) |
                                                                   (registers[r] & set));
            }
            return true;
        },
        RegisterSetMask);
}
