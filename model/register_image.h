// SPDX-License-Identifier: MIT
// The host copy of the chip's eight configuration registers and the meaning of their bits.
// Every page and dialog decodes and encodes through the field table here, never with shifts of
// its own.
#pragma once

#include "model/board_state.h"
#include "model/chip_tables.h"

#include <array>
#include <cstdint>
#include <span>

// R0..R7 of the program's board, read and written whole at I2C sub-address 0x80.
extern std::uint8_t (&RegisterImage)[8];

constexpr int kRegisterBase = 0x80;
constexpr int kRegisterCount = 8;

// Every field, in register and bit order.
std::span<const Field> FieldTable();

// The eleven output-enable fields, index = output pair 0..10 (kOutputEnableFields).
const std::array<Field, 11>& OutputEnableFields();

// (byte >> lowBit) & mask, unsigned.
unsigned Decode(const Field& field, const std::uint8_t* image = RegisterImage);
// Only the field's bits change; a 1-bit field takes bit 0 of the value.
void Encode(const Field& field, unsigned value, std::uint8_t* image = RegisterImage);

// The divisor table of a divider field (Divider M, N, P0, P1), index = code; empty for any
// other field.
std::span<const int> DivisorTable(const Field& field);

// The inductor the text names, without its value: "Aluminum inductor A", "Copper inductor 4".
std::string_view InductorName(unsigned code, bool revisionOne);

// Revision field equal to 1 (R0 & 0x38 == 0x08).
bool IsRevisionOne(std::uint8_t r0);

// Whole-image transfers of the board's image at sub-address 0x80: 0 on success, 1 on failure,
// as the library.
int ReadRegisterImage(BoardState& board = ProgramBoard());
int WriteRegisterImage(BoardState& board = ProgramBoard());
