// SPDX-License-Identifier: MIT
// The parts of the module, each binding one area of the ops layer onto Board.
#pragma once

#include "python/board.h"

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

namespace cbpy {

using BoardClass = pybind11::class_<Board, std::shared_ptr<Board>>;

// Registers, fields, status, frequencies, monitor, register-set files, clock and switches.
void BindBoard(pybind11::module_& m, BoardClass& board);
// The EEPROM: bytes, backup, download and verify, and the configuration slots.
void BindEeprom(pybind11::module_& m, BoardClass& board);
// Raw chip transfers and the board's ports.
void BindTransfers(pybind11::module_& m, BoardClass& board);

// A path argument (str or os.PathLike) in the file system's encoding.
std::string PathArgument(pybind11::handle path);

// An int argument in low..high, else ValueError naming what it is; TypeError for a non-int.
unsigned IntArgument(pybind11::handle value, unsigned low, unsigned high, const std::string& what);

} // namespace cbpy
