// SPDX-License-Identifier: MIT
// Raw chip transfers as the I2C page makes them, and the board's ports as Micro Ports has them.
#include "ops/chip_transfers.h"
#include "python/bindings.h"
#include "python/errors.h"

#include <pybind11/stl.h>

#include <cstdio>
#include <vector>

namespace py = pybind11;

namespace cbpy {

namespace {

struct I2c {
    // The view shares ownership of the board, so `bus = board.i2c` stays usable after the script
    // drops its own reference to the Board.
    std::shared_ptr<Board> board;
};

struct Ports {
    std::shared_ptr<Board> board;
};

// The last sub-address, inclusive; the limits below therefore use kMaxSubaddress + 1, which is
// 256.
constexpr unsigned kMaxSubaddress = 0xFF;

// Limits a byte count to what is left up to 0xFF: from 0xF8 that is 256 - 248 = 8. The sub-address
// must have been checked already, because above 256 the unsigned subtraction would wrap to a huge
// limit.
unsigned Count(py::handle count, unsigned subaddress) {
    return IntArgument(count, 0, kMaxSubaddress + 1 - subaddress, "count");
}

} // namespace

// The transfers share one order: arguments are checked and converted first, then OnBus runs
// CheckOpen and the request, and Python results are made after it. The order matters because work
// on the bus can run with the GIL released, when Python objects must not be touched. It also means
// a bad argument is refused before anything is sent.
void BindTransfers(py::module_& m, BoardClass& board) {
    // The classes first, so that the signatures name them as Python does.
    py::class_<I2c>(m, "I2c", "Raw chip transfers from a sub-address upward.")
        .def(
            "read",
            [](I2c& self, py::object subaddress, py::object count) {
                unsigned sub = IntArgument(subaddress, 0, kMaxSubaddress, "subaddress");
                // Sized before the transfer: the length of this buffer is what tells ReadChipBytes
                // how much to read.
                std::vector<std::uint8_t> bytes(Count(count, sub));
                OnBus(*self.board, [&] {
                    self.board->CheckOpen("i2c read");
                    // A failure throws, so a script never receives a partly filled buffer.
                    if (!ReadChipBytes(static_cast<int>(sub), bytes, self.board->state())) {
                        throw BoardFailure{
                            "i2c read", "a byte read from " +
                                            FormatByte(static_cast<std::uint8_t>(sub)) + " upward"};
                    }
                });
                return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            },
            py::arg("subaddress"), py::arg("count") = 1)
        .def(
            "write",
            [](I2c& self, py::object subaddress, py::bytes data) {
                unsigned sub = IntArgument(subaddress, 0, kMaxSubaddress, "subaddress");
                std::string s = data;
                // The end may be 256 but not more: 16 bytes from 0xF0 fit, 17 do not. The sum is
                // made in size_t, so a long buffer cannot wrap it round to a small number.
                if (sub + s.size() > kMaxSubaddress + 1) {
                    throw py::value_error("the bytes run past sub-address 0xff; nothing was sent");
                }
                // A copy in C++ memory, so the callback has no need of the Python bytes object.
                std::vector<std::uint8_t> bytes(s.begin(), s.end());
                OnBus(*self.board, [&] {
                    self.board->CheckOpen("i2c write");
                    if (!WriteChipBytes(static_cast<int>(sub), bytes, self.board->state())) {
                        // Two kinds of failure: when the state has a text for a write that was not
                        // sent, that text is the message; otherwise the transfer itself is named.
                        if (std::string unsent = UnsentChipWriteText(self.board->state());
                            !unsent.empty()) {
                            // The explicit 0 replaces the default, which would fetch the library's
                            // last error, one that has nothing to do with a write that was not
                            // sent.
                            throw BoardFailure{"i2c write", unsent, 0};
                        }
                        throw BoardFailure{"i2c write",
                                           "a byte write from " +
                                               FormatByte(static_cast<std::uint8_t>(sub)) +
                                               " upward"};
                    }
                });
            },
            py::arg("subaddress"), py::arg("data"))
        .def(
            "read_words",
            [](I2c& self, py::object subaddress, py::object count) {
                unsigned sub = IntArgument(subaddress, 0, kMaxSubaddress, "subaddress");
                // Whole words only: 0xFD leaves 3 bytes, so one word; 0xFF leaves one byte, so the
                // limit is 0.
                unsigned n = IntArgument(count, 0, (kMaxSubaddress + 1 - sub) / 2, "count");
                std::vector<std::uint16_t> words(n);
                OnBus(*self.board, [&] {
                    self.board->CheckOpen("i2c read-words");
                    if (!ReadChipWords(static_cast<int>(sub), words, self.board->state())) {
                        throw BoardFailure{"i2c read-words",
                                           "a word read from " +
                                               FormatByte(static_cast<std::uint8_t>(sub)) +
                                               " upward"};
                    }
                });
                std::vector<unsigned> shown;
                for (auto w : words) {
                    // The transfer's words have the first register in the low byte. With 0x12 at
                    // the sub-address and 0x34 after it, the word arrives as 0x3412 and is shown
                    // as 0x1234.
                    shown.push_back(SwapWordBytes(w));
                }
                return shown;
            },
            py::arg("subaddress"), py::arg("count") = 1,
            "Words as the I2C page shows them: the register at `subaddress` in the high byte.")
        .def(
            "write_words",
            [](I2c& self, py::object subaddress, const std::vector<py::object>& values) {
                unsigned sub = IntArgument(subaddress, 0, kMaxSubaddress, "subaddress");
                // Two sub-addresses per word: from 0xFE one word ends exactly at 256 and fits,
                // from 0xFF it would reach 257 and is refused.
                if (sub + 2 * values.size() > kMaxSubaddress + 1) {
                    throw py::value_error("the words run past sub-address 0xff; nothing was sent");
                }
                std::vector<std::uint16_t> words;
                for (const py::object& v : values) {
                    // The reverse of the swap in read_words, so values read there can be written
                    // back unchanged. A value out of range stops the loop before the bus is used.
                    words.push_back(SwapWordBytes(IntArgument(v, 0, 0xFFFF, "word")));
                }
                OnBus(*self.board, [&] {
                    self.board->CheckOpen("i2c write-words");
                    if (!WriteChipWords(static_cast<int>(sub), words, self.board->state())) {
                        throw BoardFailure{"i2c write-words",
                                           "a word write from " +
                                               FormatByte(static_cast<std::uint8_t>(sub)) +
                                               " upward"};
                    }
                });
            },
            py::arg("subaddress"), py::arg("words"),
            "Words as the I2C page takes them: the high byte goes to `subaddress`.");

    py::class_<Ports>(m, "Ports", "The board's ports 0..3.")
        .def("__getitem__",
             [](Ports& self, py::object port) {
                 unsigned p = IntArgument(port, 0, 3, "port");
                 // The optional keeps a failed read apart from a port that reads 0.
                 std::optional<std::uint8_t> v = OnBus(*self.board, [&] {
                     self.board->CheckOpen("port read");
                     return ReadMicroPort(static_cast<int>(p), self.board->state());
                 });
                 if (!v) {
                     throw BoardFailure{"port read", "reading port " + std::to_string(p)};
                 }
                 return static_cast<unsigned>(*v);
             })
        .def("__setitem__",
             [](Ports& self, py::object port, py::object value) {
                 unsigned p = IntArgument(port, 0, 3, "port");
                 // The range makes the cast to one byte below lossless.
                 unsigned v = IntArgument(value, 0, 255, "port value");
                 OnBus(*self.board, [&] {
                     self.board->CheckOpen("port write");
                     if (!WriteMicroPort(static_cast<int>(p), static_cast<std::uint8_t>(v),
                                         self.board->state())) {
                         throw BoardFailure{"port write", "writing port " + std::to_string(p)};
                     }
                 });
             })
        .def(
            "set_address_pins",
            [](Ports& self, bool add0, bool add1) {
                OnBus(*self.board, [&] {
                    self.board->CheckOpen("address pins");
                    // The pins are given as a pair in the order ADD0, ADD1: (True, False) means
                    // bit 6 set and bit 7 clear, 0x40 within those two bits.
                    if (!WriteAddressPins({add0, add1}, self.board->state())) {
                        throw BoardFailure{"address pins", "writing port 3"};
                    }
                });
            },
            py::arg("add0"), py::arg("add1"),
            "The chip's address pins ADD0 and ADD1 (port 3 bits 6 and 7) as the Micro Ports page "
            "writes them: port 3 read, the two bits set, written; the chip is addressed by them.")
        .def("__len__", [](Ports&) { return 4; });

    // Taking the shared_ptr works because module.cpp registers Board with that holder. Each access
    // makes a new, small view of the same board; the views keep no state of their own.
    board.def_property_readonly(
        "i2c", [](std::shared_ptr<Board> self) { return I2c{std::move(self)}; },
        "Raw transfers to the chip, as the I2C page makes them.");
    board.def_property_readonly(
        "ports", [](std::shared_ptr<Board> self) { return Ports{std::move(self)}; },
        "The board microcontroller's ports 0..3: ports[n] reads, ports[n] = v writes.");
}

} // namespace cbpy
