// SPDX-License-Identifier: MIT
// Register sets as text files (".cbregs"): the eight registers one per line, every field below
// them as comments, so that a set reads and diffs well in review. Loading takes the register
// lines alone and is strict; the comments are for people.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using RegisterBytes = std::array<std::uint8_t, 8>;

inline constexpr std::string_view kRegisterSetMagic = "clockbench-registers";
inline constexpr int kRegisterSetVersion = 1;
// Larger files are refused unread: a register set is a few kilobytes.
inline constexpr std::size_t kRegisterSetMaxBytes = std::size_t{64} * 1024;

// Where a set came from, written as a comment; empty members are left out.
struct RegisterSetOrigin {
    std::string part;    // "QLK4402"
    std::string device;  // the device path the library opened
    std::string savedAt; // ISO 8601, UTC; empty = now
};

// A field's value in words, as the file's comments show it: "divide by 10", "on", an inductor
// text; empty for a plain number.
struct Field;
std::string FieldMeaning(const Field& field, std::span<const std::uint8_t, 8> registers);
// "3:0", "7".
std::string FieldBitsText(const Field& field);

std::string FormatRegisterSet(std::span<const std::uint8_t, 8> registers,
                              const RegisterSetOrigin& origin);

struct RegisterSetError {
    int line = 0; // 1-based; 0 = the file as a whole
    std::string reason;

    // "line 3: R9 is not a register" or the reason alone for line 0.
    std::string Describe() const;
};

struct RegisterSetParse {
    std::optional<RegisterBytes> registers;
    RegisterSetError error; // meaningful when registers is empty
};

RegisterSetParse ParseRegisterSet(std::string_view text);

// Reads and parses a file: only a regular file of at most kRegisterSetMaxBytes is read.
RegisterSetParse ReadRegisterSetFile(const std::string& path);

// The bits of register reg a set carries and loading writes: all but the chip's status.
std::uint8_t RegisterSetMask(int reg);

struct FieldDifference {
    std::size_t fieldIndex; // into FieldTable(); FieldTable().size() for bits of no field
    unsigned a;
    unsigned b;
    std::string name; // the field's label, or "R2 bits 7:6" for bits of no field
};

// Field by field, in the field table's order, then the bits of no field register by register.
// The chip's status fields (PLL Lock, Revision, Mode) are left out: they are the chip's state,
// not part of a set, and loading never writes them.
std::vector<FieldDifference> DiffRegisterSets(std::span<const std::uint8_t, 8> a,
                                              std::span<const std::uint8_t, 8> b);

// Exports for firmware and spreadsheets.
std::string ExportRegisterSetC(std::span<const std::uint8_t, 8> registers,
                               const RegisterSetOrigin& origin);
std::string ExportRegisterSetCsv(std::span<const std::uint8_t, 8> registers);
