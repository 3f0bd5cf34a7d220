// SPDX-License-Identifier: MIT
// The board EEPROM (bytes, backup, download, verify) and the configuration slots.
#include "model/atomic_file.h"
#include "model/printable_text.h"
#include "model/register_image.h"
#include "model/register_set_file.h"
#include "ops/chip_transfers.h"
#include "ops/config_slots.h"
#include "ops/eeprom_ops.h"
#include "python/bindings.h"
#include "python/errors.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace py = pybind11;

namespace cbpy {

namespace {

// The EEPROM sequences' hooks for Python: the progress callback and Ctrl-C. Both need the GIL,
// which the sequence runs without, so they take it briefly, at most every few milliseconds (a
// thread waiting for the interpreter would otherwise slow every byte to its switch interval).
class PythonHooks {
public:
    // Progress is reported as (done, total) over the passes of `size` bytes each, in their order.
    PythonHooks(std::optional<py::function> progress, std::size_t size,
                std::vector<EepromPhase> passes)
        : m_progress(std::move(progress)), m_size(size), m_passes(std::move(passes)),
          m_total(size * m_passes.size()) {}

    // Both callbacks capture this, so the PythonHooks object must stay alive and in place while
    // the sequence holds the returned hooks. Without a Python callback hooks.progress is left
    // unset, and the sequence then pays only for the cancellation check.
    EepromHooks Hooks() {
        EepromHooks hooks;
        hooks.cancelled = [this] { return Cancelled(); };
        if (m_progress) {
            hooks.progress = [this](std::size_t done, std::size_t, EepromPhase phase) {
                // The phase's position in m_passes gives the bytes that earlier passes account
                // for. With a 100-byte image and the passes reading, writing and verifying, byte
                // 40 of the writing pass is reported as 1 * 100 + 40 = 140 of 300.
                const auto pass = std::find(m_passes.begin(), m_passes.end(), phase);
                Progress(static_cast<std::size_t>(pass - m_passes.begin()) * m_size + done);
            };
        }
        return hooks;
    }

    // A sequence that succeeded without a pass it may skip (the changes-only download of an
    // image the EEPROM already holds) still ends its progress at the total.
    void Finished() {
        // m_reported holds the last value handed to the callback, so a sequence that already
        // reported its total does not report it twice.
        if (m_progress && m_reported != m_total) {
            Progress(m_total);
        }
    }

    // The total every progress call carries: the image's bytes once for each pass.
    std::size_t total() const { return m_total; }

    // The Python exception that stopped the sequence, if one did.
    const std::optional<py::error_already_set>& error() const { return m_error; }

private:
    using Clock = std::chrono::steady_clock;
    // One period serves both the signal check and the progress calls, but each keeps its own time
    // stamp, so a progress call does not delay the next look for Ctrl-C.
    static constexpr auto kPeriod = std::chrono::milliseconds(20);

    // Called by the running sequence without the GIL. Once an exception is stored the answer stays
    // true, which lets the sequence stop by its own closing steps instead of having an exception
    // thrown through it.
    bool Cancelled() {
        // This also covers an exception raised by the progress callback: Progress stores it, and
        // the next call here asks the sequence to stop.
        if (m_error) {
            return true;
        }
        auto now = Clock::now();
        // The time is compared before the GIL is taken, so most polls in a fast loop cost one
        // clock read. The price is that Ctrl-C may be noticed up to 20 ms late.
        if (now - m_lastSignalCheck < kPeriod) {
            return false;
        }
        m_lastSignalCheck = now;
        // PyErr_CheckSignals needs the GIL, and Python runs signal handlers only in its main
        // thread, so a sequence started from another thread does not see Ctrl-C here.
        py::gil_scoped_acquire gil;
        // Runs the signal handlers: Ctrl-C raises KeyboardInterrupt here.
        if (PyErr_CheckSignals() != 0) {
            // A default-constructed error_already_set takes the pending exception out of the
            // interpreter. It must be built while the GIL is held and an exception is set, and
            // both are true at this point.
            m_error.emplace();
        }
        return m_error.has_value();
    }

    // Takes a count over all passes, not within one; Hooks() does the conversion.
    void Progress(std::size_t done) {
        // After a first exception the callback is not called again, so a later one cannot replace
        // the exception that gets reported.
        if (m_error) {
            return;
        }
        auto now = Clock::now();
        // The first and the last value skip the time limit, so a fast transfer still shows its
        // start and its end. Values between them are dropped when they come less than 20 ms after
        // the previous call.
        if (done != 0 && done != m_total && now - m_lastProgress < kPeriod) {
            return;
        }
        m_lastProgress = now;
        // Set only for values that pass the limit above, because Finished() relies on it to tell
        // whether the callback was given the total.
        m_reported = done;
        py::gil_scoped_acquire gil;
        // The ops code calling this knows nothing of Python exceptions, so the exception is kept
        // here and raised by the binding once the sequence has returned.
        try {
            (*m_progress)(done, m_total);
        } catch (py::error_already_set& e) {
            m_error = std::move(e);
        }
    }

    // A Python reference, as is the stored exception below, so the object must be destroyed with
    // the GIL held. The bindings ensure this by declaring it outside the function they pass to
    // OnBus.
    std::optional<py::function> m_progress;
    std::size_t m_size;
    // The order must be the one in which the sequence runs its phases, or the reported count would
    // jump backwards.
    std::vector<EepromPhase> m_passes;
    std::size_t m_total;
    std::size_t m_reported = 0;
    std::optional<py::error_already_set> m_error;
    Clock::time_point m_lastSignalCheck{};
    Clock::time_point m_lastProgress{};
};

// An image given as bytes, or read from a file by the ops layer's rule.
std::vector<std::uint8_t> Image(py::handle source) {
    // Objects of these types are the image's contents and never a path; an object of another type
    // goes to PathArgument.
    if (py::isinstance<py::bytes>(source) || py::isinstance<py::bytearray>(source) ||
        py::isinstance<py::memoryview>(source)) {
        std::string data = py::bytes(py::reinterpret_borrow<py::object>(source));
        return {data.begin(), data.end()};
    }
    std::string path = PathArgument(source);
    // Cleared first so that a value left by some earlier call cannot be taken for the reason this
    // read failed.
    errno = 0;
    FirmwareFile file = ReadFirmwareFile(path);
    // Saved at once, before another library call can change errno. If the read failed without
    // setting it, the error is reported as EIO instead of as error 0, which would mean success.
    int error = errno != 0 ? errno : EIO;
    switch (file.outcome) {
    case FirmwareFileOutcome::Loaded:
        // The move is written out because returning a member of a local object would otherwise
        // copy the whole image.
        return std::move(file.bytes);
    case FirmwareFileOutcome::TooLarge:
        throw py::value_error(PrintableText(path) +
                              " is larger than the EEPROM (65536 bytes); nothing was sent");
    case FirmwareFileOutcome::NotRegularFile:
        throw py::value_error(PrintableText(path) + " is not a regular file; nothing was sent");
    case FirmwareFileOutcome::OpenFailed:
    // Both failures leave the switch for the OS error below, which carries the saved errno and the
    // path object as the caller gave it.
    case FirmwareFileOutcome::ReadFailed:
        break;
    }
    RaiseOsError(error, source);
}

// The outcome of a download or verify as the exception it calls for.
void Check(const char* operation, const DownloadResult& r, const PythonHooks& hooks,
           std::size_t size) {
    // Returns only on success, so the code after a call to Check may rely on the transfer having
    // finished. Each other outcome becomes one of the failure types that the translator in
    // RegisterErrors turns into a Python exception.
    switch (r.outcome) {
    case DownloadOutcome::Succeeded:
        return;
    case DownloadOutcome::TooLarge:
        throw py::value_error("the image holds " + std::to_string(size) +
                              " bytes, the EEPROM 65536; nothing was sent");
    case DownloadOutcome::WriteFailed:
        throw BoardFailure{operation, "writing address " +
                                          FormatWord(static_cast<std::uint16_t>(r.stoppedAt)) +
                                          " (" + std::to_string(r.bytesWritten) + " of " +
                                          std::to_string(size) + " bytes written)"};
    case DownloadOutcome::ReadBackFailed:
        // A failed read has two meanings. In the reading pass, which the changes-only download
        // runs before its writes, the EEPROM is still as it was; in the verifying pass the writes
        // have already been made, so that message makes no such promise.
        if (r.stoppedIn == EepromPhase::Reading) {
            throw BoardFailure{operation, "reading address " +
                                              FormatWord(static_cast<std::uint16_t>(r.stoppedAt)) +
                                              " before writing; nothing was written"};
        }
        throw BoardFailure{operation, "reading back address " +
                                          FormatWord(static_cast<std::uint16_t>(r.stoppedAt))};
    case DownloadOutcome::VerifyFailed:
        // The address of the first differing byte is used when the result has one, otherwise the
        // address where the pass stopped.
        throw VerifyFailure{operation, r.firstMismatch.value_or(r.stoppedAt)};
    case DownloadOutcome::Cancelled:
        // A stored Python exception is passed on together with how far the transfer got. The bytes
        // written are counted against the image size, while hooks.total() counts the image once
        // for each pass: 1000 bytes in three passes give a size of 1000 and a total of 3000.
        if (hooks.error()) {
            throw DownloadStopped{*hooks.error(),
                                  r.bytesWritten,
                                  size,
                                  hooks.total(),
                                  r.stoppedAt,
                                  r.stoppedIn == EepromPhase::Reading   ? "reading"
                                  : r.stoppedIn == EepromPhase::Writing ? "writing"
                                                                        : "verifying"};
        }
        throw BoardFailure{operation, "stopped at address " +
                                          FormatWord(static_cast<std::uint16_t>(r.stoppedAt))};
    }
}

// Shares ownership of the board, so an Eeprom kept by a script stays usable after the script drops
// its own board variable. Whether the board is still open is checked at each operation.
struct Eeprom {
    std::shared_ptr<Board> board;
};

struct Slot {
    std::shared_ptr<Board> board;
    // Not owned: it points at one of the two constants SlotNamed returns, so it is neither null
    // nor to be freed.
    const SlotPlace* place;
};

struct Slots {
    std::shared_ptr<Board> board;
};

// Matches without regard to case, so CFG1 and cfg1 give the same slot. An unknown name raises
// KeyError, as a Python mapping does.
const SlotPlace& SlotNamed(const std::string& name) {
    std::string lower;
    for (char c : name) {
        // std::tolower is defined only for unsigned char values and EOF, so a negative char, such
        // as a byte of UTF-8 text, has to be converted first.
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lower == "cfg1") {
        return kSlotCfg1;
    }
    if (lower == "cfg2") {
        return kSlotCfg2;
    }
    throw py::key_error("no slot " + PrintableText(name) + " (the slots are cfg1 and cfg2)");
}

// Builds the name used in error messages: the verb "store" and a place named CFG1 give "slot store
// cfg1". Callers keep the string in a local variable because they pass its c_str() to CheckOpen.
std::string SlotOperation(const char* verb, const SlotPlace& place) {
    std::string name = place.name;
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return std::string("slot ") + verb + " " + name;
}

// A copy taken when the slot was read: bytes 0 to 7 are the registers and byte 8 the checksum. The
// valid flag is worked out once at that time and does not follow later changes to the slot.
struct SlotRecord {
    std::array<std::uint8_t, 9> bytes;
    bool valid;
};

} // namespace

// The bus methods below share one order: Python arguments are turned into C++ values first, then
// OnBus runs the transfer with CheckOpen as its first step. Keep Python objects out of the
// function given to OnBus, since the sequences run without the GIL; PythonHooks takes it back
// where it is needed.
void BindEeprom(py::module_& m, BoardClass& board) {
    // The classes first, so that the signatures name them as Python does.
    py::class_<SlotRecord>(m, "SlotRecord", "A slot's record: eight registers and a checksum.")
        .def_property_readonly("registers",
                               [](const SlotRecord& r) { return AsBytes(r.bytes.data(), 8); })
        .def_property_readonly("checksum", [](const SlotRecord& r) { return r.bytes[8]; })
        .def_readonly("valid", &SlotRecord::valid, "Whether the checksum holds.")
        .def("__repr__", [](const SlotRecord& r) {
            return std::string("SlotRecord(valid=") + (r.valid ? "True" : "False") + ")";
        });

    py::class_<Slot>(m, "Slot", "One configuration slot in the EEPROM.")
        .def_property_readonly("name", [](const Slot& s) { return std::string(s.place->name); })
        .def_property_readonly("address", [](const Slot& s) { return s.place->address; })
        .def(
            "store",
            [](Slot& self, std::optional<py::object> registers) {
                std::string operation = SlotOperation("store", *self.place);
                // Leaving the argument out and passing None mean the same: store what the chip
                // holds now.
                if (registers && !registers->is_none()) {
                    // Converted before OnBus because it reads a Python object, and so that a wrong
                    // argument is refused before the bus is used.
                    const Bytes8 image = EightBytes(*registers, "store: the registers");
                    OnBus(*self.board, [&] {
                        self.board->CheckOpen(operation.c_str());
                        // As the register page's Store after its Write: the record from the
                        // page's image, the chip untouched.
                        if (!StoreSlot(*self.place, image, {}, self.board->state()).recordWritten) {
                            throw BoardFailure{operation, std::string("writing the record at ") +
                                                              FormatWord(static_cast<std::uint16_t>(
                                                                  self.place->address))};
                        }
                    });
                    return;
                }
                OnBus(*self.board, [&] {
                    self.board->CheckOpen(operation.c_str());
                    // As the register page's Read then Store, and `clockbench-cli slot store`.
                    switch (StoreChipRegistersInSlot(*self.place, self.board->state())) {
                    case ChipSlotStoreOutcome::Stored:
                        return;
                    case ChipSlotStoreOutcome::ReadFailed:
                        throw BoardFailure{operation,
                                           "reading the registers; the slot is unchanged"};
                    case ChipSlotStoreOutcome::WriteFailed:
                        throw BoardFailure{operation,
                                           "writing the registers; the slot is unchanged"};
                    // The two failures above happen before the slot is touched and say so. Here
                    // the record's own write failed, so the message names the address and promises
                    // nothing about the slot's contents.
                    case ChipSlotStoreOutcome::RecordFailed:
                        break;
                    }
                    throw BoardFailure{
                        operation, std::string("writing the record at ") +
                                       FormatWord(static_cast<std::uint16_t>(self.place->address))};
                });
            },
            py::arg("registers") = py::none(),
            "Stores the chip's registers with their checksum in the slot, as `clockbench-cli slot "
            "store` does (the register page's Read then Store); with `registers`, those eight "
            "bytes and nothing else, as the page's Store after its Write.")
        .def(
            "load",
            [](Slot& self) {
                std::string operation = SlotOperation("load", *self.place);
                OnBus(*self.board, [&] {
                    self.board->CheckOpen(operation.c_str());
                    SlotLoadResult r = LoadSlotIntoChip(*self.place, self.board->state());
                    switch (r.outcome) {
                    case SlotLoadOutcome::Loaded:
                        // Loaded means that the record was read and its checksum held, not that
                        // the chip took it, so the chip write has to be checked separately.
                        if (!r.chipWritten) {
                            // If there is a text explaining that the write was not sent, it
                            // replaces the general message. The explicit 0 sets the failure's
                            // error code, which the translator would otherwise use to add a bus
                            // error's text.
                            if (std::string unsent = UnsentChipWriteText(self.board->state());
                                !unsent.empty()) {
                                throw BoardFailure{operation, unsent, 0};
                            }
                            throw BoardFailure{operation, "writing the registers"};
                        }
                        return;
                    case SlotLoadOutcome::ReadFailed:
                        throw BoardFailure{operation, std::string("reading the record at ") +
                                                          FormatWord(static_cast<std::uint16_t>(
                                                              self.place->address)) +
                                                          "; the chip was not written"};
                    case SlotLoadOutcome::InvalidChecksum:
                        throw BoardFailure{operation, std::string("the record's checksum does not "
                                                                  "hold (") +
                                                          self.place->invalidRecord +
                                                          "); the chip was not written"};
                    }
                });
            },
            "Loads the slot into the chip, as the register page's Load does; an empty or damaged "
            "slot (its checksum does not hold) is refused and nothing is written.")
        .def(
            "read",
            [](Slot& self) {
                // The operation is called "show" in error messages although the Python method is
                // read.
                std::string operation = SlotOperation("show", *self.place);
                SlotReadResult r = OnBus(*self.board, [&] {
                    self.board->CheckOpen(operation.c_str());
                    return ReadSlot(*self.place, self.board->state());
                });
                if (!r.read) {
                    throw BoardFailure{
                        operation, std::string("reading the record at ") +
                                       FormatWord(static_cast<std::uint16_t>(self.place->address))};
                }
                // A record with a bad checksum is returned with valid set to False, not raised as
                // an error, so a script can inspect a slot that load would refuse.
                return SlotRecord{r.record.bytes, r.record.checksumHolds()};
            },
            "The slot's nine bytes as they stand, without touching the chip.")
        .def("__repr__",
             [](const Slot& s) { return std::string("<clockbench.Slot ") + s.place->name + ">"; });

    py::class_<Slots>(m, "Slots", "The configuration slots cfg1 (0xA000) and cfg2 (0xA100).")
        .def("__getitem__",
             [](Slots& self, const std::string& name) {
                 // The new Slot holds its own reference to the board and does not depend on the
                 // Slots object it came from.
                 return Slot{self.board, &SlotNamed(name)};
             })
        .def("__iter__", [](Slots&) { return py::iter(py::make_tuple("cfg1", "cfg2")); })
        .def("__len__", [](Slots&) { return 2; })
        .def("keys", [](Slots&) { return py::make_tuple("cfg1", "cfg2"); });

    py::class_<Eeprom>(m, "Eeprom", "The board's EEPROM: 65536 bytes at I2C address 0xA0.")
        .def(
            "read",
            [](Eeprom& self, py::object address, std::optional<py::object> length) {
                unsigned a = IntArgument(address, 0, kEepromBytes - 1, "address");
                // Without a length a single byte is read through ReadEepromByte, with no hooks, so
                // there is no cancellation check. A length of 1 goes through ReadEeprom instead.
                if (!length) {
                    // Exactly the EEPROM page's Read Byte.
                    std::optional<std::uint8_t> byte = OnBus(*self.board, [&] {
                        self.board->CheckOpen("eeprom read");
                        return ReadEepromByte(static_cast<int>(a), self.board->state());
                    });
                    if (!byte) {
                        throw BoardFailure{"eeprom read",
                                           "reading address " +
                                               FormatWord(static_cast<std::uint16_t>(a))};
                    }
                    return AsBytes(&*byte, 1);
                }
                // The limit depends on the address, so the range cannot run past the end: from
                // 0xFFF0 at most 16 bytes may be asked for. A length of 0 is accepted.
                unsigned n = IntArgument(*length, 0, kEepromBytes - a, "length");
                PythonHooks hooks(std::nullopt, n, {EepromPhase::Reading});
                EepromReadResult r = OnBus(*self.board, [&] {
                    self.board->CheckOpen("eeprom read");
                    return ReadEeprom(a, n, hooks.Hooks(), self.board->state());
                });
                // Tested before complete, since a cancelled read is not a bus failure and the
                // caller should get the original KeyboardInterrupt.
                if (r.cancelled && hooks.error()) {
                    throw py::error_already_set(*hooks.error());
                }
                if (!r.complete) {
                    // The bytes already read give the place of the failure: a read from 0x0100
                    // that stopped after 5 bytes names 0x0105.
                    throw BoardFailure{"eeprom read",
                                       "reading address " + FormatWord(static_cast<std::uint16_t>(
                                                                a + r.bytes.size()))};
                }
                return AsBytes(r.bytes.data(), r.bytes.size());
            },
            py::arg("address"), py::arg("length") = py::none(),
            "One byte as the EEPROM page's Read Byte, or `length` bytes from `address` in one "
            "EEPROM window (as `clockbench-cli eeprom read ADDR LEN`).")
        .def(
            "write",
            [](Eeprom& self, py::object address, py::object data) {
                std::vector<std::uint8_t> bytes;
                // An int is one byte with a value from 0 to 255. It is handled apart because
                // Python's own bytes(5) would mean five zero bytes.
                if (py::isinstance<py::int_>(data)) {
                    bytes.push_back(static_cast<std::uint8_t>(IntArgument(data, 0, 255, "byte")));
                } else {
                    std::string s = py::bytes(py::reinterpret_borrow<py::object>(data));
                    bytes.assign(s.begin(), s.end());
                }
                unsigned a = IntArgument(address, 0, kEepromBytes - 1, "address");
                // The whole range is checked before the first write, so a block that is too long
                // changes nothing. One byte at 65535 gives 65536 and is accepted; two bytes there
                // are refused.
                if (a + bytes.size() > kEepromBytes) {
                    throw py::value_error(
                        "the bytes run past the end of the EEPROM; nothing was sent");
                }
                // Each byte is a window of its own, so stopping between two closes it as well.
                PythonHooks hooks(std::nullopt, bytes.size(), {EepromPhase::Writing});
                // The loop below is the sequence here, so it has to poll the cancelled hook
                // itself. The hook refers to the hooks object, which therefore has to outlive it.
                const EepromHooks stop = hooks.Hooks();
                // Declared outside the bus function because the count is still needed afterwards,
                // to report how far an interrupted write got.
                std::size_t written = 0;
                OnBus(*self.board, [&] {
                    self.board->CheckOpen("eeprom write");
                    // Cancellation is tested before each byte, the first included, and written
                    // grows only after a byte has succeeded. It is thus both the number of bytes
                    // done and the offset of the next one.
                    for (; written < bytes.size() && !stop.cancelled(); ++written) {
                        const std::size_t i = written;
                        if (!WriteEepromByte(static_cast<int>(a + i), bytes[i],
                                             self.board->state())) {
                            throw BoardFailure{"eeprom write",
                                               "writing address " +
                                                   FormatWord(static_cast<std::uint16_t>(a + i)) +
                                                   " (" + std::to_string(i) + " bytes written)"};
                        }
                    }
                });
                if (hooks.error()) {
                    // As a download's: how far it got, for a script that goes on.
                    throw DownloadStopped{*hooks.error(), written,   bytes.size(),  bytes.size(),
                                          a + written,    "writing", "eeprom write"};
                }
            },
            py::arg("address"), py::arg("data"),
            "Writes a byte (int) or bytes from `address`, each as the EEPROM page's Write Byte. "
            "Ctrl-C stops it at the next byte, with that byte's EEPROM window closed.")
        .def(
            "backup",
            [](Eeprom& self, py::object path, std::optional<py::function> progress) {
                std::string file = PathArgument(path);
                // Checked before the transfer, so that a path that cannot be written is refused at
                // once and not after all 65536 bytes have been read.
                if (std::string problem = CheckFileWritable(file); !problem.empty()) {
                    throw py::value_error(PrintableText(problem) + "; nothing was read");
                }
                PythonHooks hooks(std::move(progress), kEepromBytes, {EepromPhase::Reading});
                EepromReadResult r = OnBus(*self.board, [&] {
                    self.board->CheckOpen("eeprom backup");
                    return ReadEeprom(0, kEepromBytes, hooks.Hooks(), self.board->state());
                });
                // Raised before the file is written, so a backup stopped by Ctrl-C or by its
                // callback leaves an existing file as it was.
                if (r.cancelled && hooks.error()) {
                    throw py::error_already_set(*hooks.error());
                }
                if (!r.complete) {
                    throw BoardFailure{"eeprom backup",
                                       "reading address " +
                                           FormatWord(static_cast<std::uint16_t>(r.bytes.size())) +
                                           "; the file was not written"};
                }
                // Reached only with a complete read. The data passes as a string_view with an
                // explicit length, so zero bytes in the image do not cut it short.
                std::string problem = WriteFileAtomically(
                    file,
                    std::string_view(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size()),
                    NewFileMode::Private);
                if (!problem.empty()) {
                    throw py::value_error(PrintableText(problem));
                }
            },
            py::arg("path"), py::arg("progress") = py::none(),
            "The whole EEPROM into a file, put in place only when whole, so the file is whole or "
            "untouched; a new file is private to the user (0600), a replaced one keeps its "
            "mode.")
        .def(
            "download",
            [](Eeprom& self, py::object source, std::optional<py::function> progress, bool full) {
                std::vector<std::uint8_t> image = Image(source);
                // Refused here, before a transfer could report success for having written nothing.
                if (image.empty()) {
                    throw py::value_error("the image is empty; nothing was written");
                }
                // The list has to match the sequence chosen below, because it sets the progress
                // total: 1000 bytes count to 2000 for a full download and to 3000 for one that
                // writes only changes.
                PythonHooks hooks(std::move(progress), image.size(),
                                  full ? std::vector{EepromPhase::Writing, EepromPhase::Verifying}
                                       : std::vector{EepromPhase::Reading, EepromPhase::Writing,
                                                     EepromPhase::Verifying});
                DownloadResult r = OnBus(*self.board, [&] {
                    self.board->CheckOpen("eeprom download");
                    return full
                               ? DownloadFirmware(image, hooks.Hooks(), {}, self.board->state())
                               : DownloadFirmwareChanges(image, hooks.Hooks(), self.board->state());
                });
                Check("eeprom download", r, hooks, image.size());
                // Runs only after success, since Check throws otherwise. If a 1000-byte image is
                // already in the EEPROM, only the reading pass runs, and this call takes the
                // progress from 1000 to 3000.
                hooks.Finished();
            },
            py::arg("image"), py::arg("progress") = py::none(), py::kw_only(),
            py::arg("full") = false,
            "The firmware image into the EEPROM from address 0, as `clockbench-cli eeprom "
            "download`: the EEPROM read first, only the bytes that differ written, then every "
            "byte of the image read back and compared (no write and no read back when the EEPROM "
            "already holds the image); full=True: the EEPROM page's download, "
            "every byte written, then every byte read back. `image` is a file path or the bytes "
            "themselves; progress(done, total) counts every pass. Ctrl-C stops it after the "
            "EEPROM window's closing steps with a KeyboardInterrupt whose `written` and `total` "
            "say how far it got.")
        .def(
            "verify",
            [](Eeprom& self, py::object source, std::optional<py::function> progress) {
                std::vector<std::uint8_t> image = Image(source);
                PythonHooks hooks(std::move(progress), image.size(), {EepromPhase::Verifying});
                DownloadResult r = OnBus(*self.board, [&] {
                    self.board->CheckOpen("eeprom verify");
                    return VerifyFirmware(image, hooks.Hooks(), self.board->state());
                });
                // Raised as it is, before Check could wrap it in a DownloadStopped: a verify
                // writes nothing, so a count of written bytes would mislead.
                if (r.outcome == DownloadOutcome::Cancelled && hooks.error()) {
                    throw py::error_already_set(*hooks.error());
                }
                Check("eeprom verify", r, hooks, image.size());
            },
            py::arg("image"), py::arg("progress") = py::none(),
            "The verify pass alone; raises VerifyFailed at the first byte that differs.")
        .def("__len__", [](Eeprom&) { return kEepromBytes; });

    // A new Eeprom is made at each access. It holds only a reference to the board, so separate
    // copies act on the same device.
    board.def_property_readonly(
        "eeprom", [](std::shared_ptr<Board> self) { return Eeprom{std::move(self)}; },
        "The board's 64 KiB EEPROM.");
    board.def_property_readonly(
        "slots", [](std::shared_ptr<Board> self) { return Slots{std::move(self)}; },
        "The two configuration slots, slots['cfg1'] and slots['cfg2'].");
}

} // namespace cbpy
