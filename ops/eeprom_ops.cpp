// SPDX-License-Identifier: MIT
#include "ops/eeprom_ops.h"

#include "model/bus_addressing.h"
#include "model/eeprom_window.h"

#include <pyxalink/pyxalink.h>

#include <algorithm>
#include <fstream>

namespace {

// Reads, writes and verifies a board's EEPROM over I2C, by single bytes or aligned words, and
// loads the file to be written. The whole-image functions refuse an oversized image first, then
// hold an EepromWindow open while their passes run. The download and verify passes share one
// DownloadResult and keep its phase and position current, so a stop midway tells where it
// happened. Cancellation is polled between transfers, and progress starts at 0 for each phase.
void Report(const EepromHooks& hooks, std::size_t done, std::size_t total, EepromPhase phase) {
    if (hooks.progress) {
        hooks.progress(done, total, phase);
    }
}

// An empty hook means the transfer cannot be cancelled; calling an empty std::function would
// throw.
bool Cancelled(const EepromHooks& hooks) {
    return hooks.cancelled && hooks.cancelled();
}

// Keeps the low 16 bits. Callers also pass the position one past the last byte, and there 65536
// would become 0.
int Subaddress(std::size_t address) {
    return static_cast<int>(address & 0xFFFF);
}

// One byte write per byte from address 0; result.stoppedAt ends at the byte count reached.
void WritePass(BoardState& board, std::span<const std::uint8_t> image, const EepromHooks& hooks,
               DownloadResult& result) {
    result.stoppedIn = EepromPhase::Writing;
    for (std::size_t n = 0; n < image.size(); ++n) {
        // Recorded before the cancel check and the transfer, so either way of stopping names the
        // byte that was not done. If byte 5 fails, stoppedAt and bytesWritten are both 5.
        result.stoppedAt = n;
        if (Cancelled(hooks)) {
            result.outcome = DownloadOutcome::Cancelled;
            return;
        }
        if (BoardWriteI2C(board, Subaddress(n), 1, &image[n]) != 0) {
            result.outcome = DownloadOutcome::WriteFailed;
            return;
        }
        result.bytesWritten = n + 1;
        Report(hooks, n + 1, image.size(), EepromPhase::Writing);
    }
    // An empty image comes straight here and succeeds with 0 bytes.
    result.stoppedAt = image.size();
    result.outcome = DownloadOutcome::Succeeded;
}

// One byte read per byte from address 0, compared with the image as it was given.
void VerifyPass(BoardState& board, std::span<const std::uint8_t> image, const EepromHooks& hooks,
                DownloadResult& result) {
    // After a write pass this replaces its phase, position and outcome; bytesWritten keeps the
    // write pass's count.
    result.stoppedIn = EepromPhase::Verifying;
    for (std::size_t n = 0; n < image.size(); ++n) {
        result.stoppedAt = n;
        if (Cancelled(hooks)) {
            result.outcome = DownloadOutcome::Cancelled;
            return;
        }
        unsigned char v = 0;
        if (BoardReadI2C(board, Subaddress(n), 1, &v) != 0) {
            result.outcome = DownloadOutcome::ReadBackFailed;
            return;
        }
        // Stops at the first difference, so later ones are not counted.
        if (v != image[n]) {
            result.outcome = DownloadOutcome::VerifyFailed;
            result.firstMismatch = n;
            return;
        }
        Report(hooks, n + 1, image.size(), EepromPhase::Verifying);
    }
    result.stoppedAt = image.size();
    result.outcome = DownloadOutcome::Succeeded;
}

// The EEPROM from address 0 into `into`, a word read (0x9A, 0x98) for each aligned pair: two
// bytes a read instead of one. A last odd byte takes the word that starts at it.
bool ReadPairs(BoardState& board, std::span<std::uint8_t> into, EepromPhase phase,
               const EepromHooks& hooks, DownloadResult& result) {
    // The caller names the phase because the same read serves before and after writing. A failed
    // read gives ReadBackFailed in both cases, and stoppedIn tells them apart. On success the
    // outcome is left for the caller to set.
    result.stoppedIn = phase;
    for (std::size_t n = 0; n < into.size(); n += 2) {
        result.stoppedAt = n;
        if (Cancelled(hooks)) {
            result.outcome = DownloadOutcome::Cancelled;
            return false;
        }
        unsigned short word = 0;
        if (BoardReadI2CWord(board, Subaddress(n), 1, &word) != 0) {
            result.outcome = DownloadOutcome::ReadBackFailed;
            return false;
        }
        // The low byte belongs to the lower address: 0xB2A1 gives 0xA1 at n and 0xB2 at n + 1.
        into[n] = static_cast<std::uint8_t>(word & 0xFF);
        // With 5 bytes the last round has n = 4, and the word's high byte is dropped instead of
        // being stored past the end.
        if (n + 1 < into.size()) {
            into[n + 1] = static_cast<std::uint8_t>(word >> 8);
        }
        // Capped so that 5 bytes end at 5 of 5, not 6.
        Report(hooks, std::min(n + 2, into.size()), into.size(), phase);
    }
    return true;
}

// Writes the bytes of image that differ from held, pair by aligned pair.
bool WriteChanges(BoardState& board, std::span<const std::uint8_t> image,
                  std::span<const std::uint8_t> held, const EepromHooks& hooks,
                  DownloadResult& result) {
    result.stoppedIn = EepromPhase::Writing;
    for (std::size_t n = 0; n < image.size(); n += 2) {
        result.stoppedAt = n;
        // held must be at least as long as image; the caller sizes it to match.
        const bool first = image[n] != held[n];
        // The bounds test comes first, so an odd last byte never reads beyond either span.
        const bool second = n + 1 < image.size() && image[n + 1] != held[n + 1];
        if (first || second) {
            // Asked only when a pair needs writing. A cancel request that comes after the last
            // change is noticed by the verifying read.
            if (Cancelled(hooks)) {
                result.outcome = DownloadOutcome::Cancelled;
                return false;
            }
            bool written;
            // Two changed bytes go out as one word, packed the way ReadPairs unpacks it: 0xA1,
            // 0xB2 travel as 0xB2A1.
            if (first && second) {
                // An aligned pair never crosses an EEPROM page, so its write cannot wrap.
                const unsigned short word =
                    static_cast<unsigned short>(image[n] | (image[n + 1] << 8));
                written = BoardWriteI2CWord(board, Subaddress(n), 1, &word) == 0;
            } else {
                // Only the changed byte is written, and stoppedAt moves to it so that a failure on
                // the odd byte is not reported as the even one.
                const std::size_t at = first ? n : n + 1;
                result.stoppedAt = at;
                written = BoardWriteI2C(board, Subaddress(at), 1, &image[at]) == 0;
            }
            if (!written) {
                result.outcome = DownloadOutcome::WriteFailed;
                return false;
            }
            // Counts changed bytes only, so an image that is already in place leaves this at 0.
            result.bytesWritten += first && second ? 2 : 1;
        }
        Report(hooks, std::min(n + 2, image.size()), image.size(), EepromPhase::Writing);
    }
    return true;
}

} // namespace

std::optional<std::uint8_t> ReadEepromByte(int address, BoardState& board) {
    unsigned char d = 0;
    EepromWindow window(kModeEepromFast, board);
    // Set before the read so that the failure return has it as well.
    window.SetClosingSubaddress(address);
    if (BoardReadI2C(board, address, 1, &d) != 0) {
        return std::nullopt;
    }
    return d;
}

bool WriteEepromByte(int address, std::uint8_t value, BoardState& board) {
    EepromWindow window(kModeEepromSlow, board);
    window.SetClosingSubaddress(address);
    // Must come before the write. The read paths can leave it out because their first request
    // carries the mode.
    window.Prime(address);
    return BoardWriteI2C(board, address, 1, &value) == 0;
}

FirmwareFile ReadFirmwareFile(const std::string& path) {
    FirmwareFile result;
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        result.outcome = FirmwareFileOutcome::OpenFailed;
        return result;
    }
    // One byte more than the EEPROM holds tells a file that is too large.
    result.bytes.resize(kEepromBytes + 1);
    file.read(reinterpret_cast<char*>(result.bytes.data()),
              static_cast<std::streamsize>(result.bytes.size()));
    // Reaching the end of the file is the normal case here, since the buffer is longer than any
    // file that fits.
    const bool readToEnd = file.eof() && !file.bad();
    // An empty file ends up as Loaded with no bytes.
    result.bytes.resize(static_cast<std::size_t>(file.gcount()));
    // Tested before readToEnd: an oversized file fills the buffer without reaching its end and
    // would otherwise pass for a read failure.
    if (result.bytes.size() > kEepromBytes) {
        result.outcome = FirmwareFileOutcome::TooLarge;
    } else {
        result.outcome = readToEnd ? FirmwareFileOutcome::Loaded : FirmwareFileOutcome::ReadFailed;
    }
    // A partial read is never handed out along with a failure.
    if (result.outcome != FirmwareFileOutcome::Loaded) {
        result.bytes.clear();
    }
    return result;
}

DownloadResult DownloadFirmware(std::span<const std::uint8_t> image, const EepromHooks& hooks,
                                const std::function<void(const DownloadResult&)>& insideWindow,
                                BoardState& board) {
    DownloadResult result;
    if (image.size() > kEepromBytes) {
        result.outcome = DownloadOutcome::TooLarge;
        return result;
    }
    Report(hooks, 0, image.size(), EepromPhase::Writing);
    EepromWindow window(kModeEepromSlow, board);
    window.Prime(0);
    WritePass(board, image, hooks, result);
    // Success of the write pass is provisional; VerifyPass sets the final outcome. After a failed
    // or cancelled write there is no verification.
    if (result.outcome == DownloadOutcome::Succeeded) {
        Report(hooks, 0, image.size(), EepromPhase::Verifying);
        VerifyPass(board, image, hooks, result);
    }
    // Runs while the window is still open, after failure and cancellation too, but not for an
    // image refused as too large.
    if (insideWindow) {
        insideWindow(result);
    }
    // Comes last because only now is the final position known.
    window.SetClosingSubaddress(Subaddress(result.stoppedAt));
    return result;
}

// Reads the EEPROM, writes what differs, then reads it all again to compare. For a 4-byte image
// differing only in byte 3 that is two word reads, one byte write and two word reads.
DownloadResult DownloadFirmwareChanges(std::span<const std::uint8_t> image,
                                       const EepromHooks& hooks, BoardState& board) {
    DownloadResult result;
    if (image.size() > kEepromBytes) {
        result.outcome = DownloadOutcome::TooLarge;
        return result;
    }
    // Every transfer's first request is a word prefix or a read, which carries the mode.
    EepromWindow window(kModeEepromFast, board);
    std::vector<std::uint8_t> held(image.size());
    Report(hooks, 0, image.size(), EepromPhase::Reading);
    if (!ReadPairs(board, held, EepromPhase::Reading, hooks, result)) {
        return result;
    }
    Report(hooks, 0, image.size(), EepromPhase::Writing);
    if (!WriteChanges(board, image, held, hooks, result)) {
        return result;
    }
    Report(hooks, 0, image.size(), EepromPhase::Verifying);
    // Overwrites the old contents in held with what the EEPROM holds now, so the comparison below
    // is against fresh data.
    if (!ReadPairs(board, held, EepromPhase::Verifying, hooks, result)) {
        return result;
    }
    // The comparison waits for the whole read, so progress reaches the end even when a byte
    // differs.
    const auto differs = std::mismatch(image.begin(), image.end(), held.begin());
    if (differs.first != image.end()) {
        result.outcome = DownloadOutcome::VerifyFailed;
        result.firstMismatch = static_cast<std::size_t>(differs.first - image.begin());
        // ReadPairs left this at the last pair it read.
        result.stoppedAt = *result.firstMismatch;
        return result;
    }
    result.stoppedAt = image.size();
    result.outcome = DownloadOutcome::Succeeded;
    return result;
}

DownloadResult VerifyFirmware(std::span<const std::uint8_t> image, const EepromHooks& hooks,
                              BoardState& board) {
    DownloadResult result;
    if (image.size() > kEepromBytes) {
        result.outcome = DownloadOutcome::TooLarge;
        return result;
    }
    Report(hooks, 0, image.size(), EepromPhase::Verifying);
    // The first read carries the window's mode, so nothing needs priming.
    EepromWindow window(kModeEepromSlow, board);
    VerifyPass(board, image, hooks, result);
    window.SetClosingSubaddress(Subaddress(result.stoppedAt));
    return result;
}

EepromReadResult ReadEeprom(std::size_t address, std::size_t length, const EepromHooks& hooks,
                            BoardState& board) {
    EepromReadResult result;
    // Compared by subtraction because address + length could overflow. The first test keeps the
    // subtraction from wrapping. A length of 0 at the very end is accepted.
    if (address > kEepromBytes || length > kEepromBytes - address) {
        result.refused = true;
        return result;
    }
    result.bytes.reserve(length);
    Report(hooks, 0, length, EepromPhase::Reading);
    EepromWindow window(kModeEepromFast, board);
    for (std::size_t i = 0; i < length; ++i) {
        if (Cancelled(hooks)) {
            result.cancelled = true;
            return result;
        }
        unsigned char v = 0;
        if (BoardReadI2C(board, Subaddress(address + i), 1, &v) != 0) {
            // A failed read leaves both complete and cancelled false, which is how a caller tells
            // it from the other endings. The bytes read so far stay in the result.
            return result;
        }
        result.bytes.push_back(v);
        Report(hooks, i + 1, length, EepromPhase::Reading);
    }
    result.complete = true;
    return result;
}
