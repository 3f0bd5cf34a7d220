// SPDX-License-Identifier: MIT
// The parts of the module, each binding one area of the ops layer onto Board.
#pragma once

#include "model/number_text.h"
#include "python/board.h"

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace cbpy {

using BoardClass = pybind11::class_<Board, std::shared_ptr<Board>>;

// The board's life, status, frequencies, the monitor, the clock and the switches.
void BindBoard(pybind11::module_& m, BoardClass& board);
// Registers and fields, set(), and register-set files.
void BindFields(pybind11::module_& m, BoardClass& board);
// The EEPROM: bytes, backup, download and verify, and the configuration slots.
void BindEeprom(pybind11::module_& m, BoardClass& board);
// Raw chip transfers and the board's ports.
void BindTransfers(pybind11::module_& m, BoardClass& board);
// plan(): the divider planner, no board needed.
void BindPlan(pybind11::module_& m);

using Bytes8 = std::array<std::uint8_t, 8>;

// On the bus: the board must be open (else BoardError naming `checkOperation`), then the whole
// image read into RegisterImage and returned (BoardError naming `operation` when it failed).
Bytes8 ReadImage(const Board& board, const char* checkOperation, const char* operation);
inline Bytes8 ReadImage(const Board& board, const char* operation) {
    return ReadImage(board, operation, operation);
}

// Bytes and addresses as the command line prints them: FormatByte, FormatWord.

pybind11::bytes AsBytes(const std::uint8_t* data, std::size_t size);
// Eight bytes from a bytes-like argument, else ValueError (TypeError for what holds no bytes).
Bytes8 EightBytes(pybind11::handle data, const char* what);

// OSError(error, its text, path), raised.
[[noreturn]] void RaiseOsError(int error, pybind11::handle path);

// A path argument (str or os.PathLike) in the file system's encoding.
std::string PathArgument(pybind11::handle path);

// An int argument in low..high, else ValueError naming what it is; TypeError for a non-int.
unsigned IntArgument(pybind11::handle value, unsigned low, unsigned high, const std::string& what);

} // namespace cbpy
