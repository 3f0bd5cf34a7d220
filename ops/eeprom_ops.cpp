// SPDX-License-Identifier: MIT
#include "ops/eeprom_ops.h"

#include "model/bus_addressing.h"
#include "model/eeprom_window.h"

#include <pyxalink/pyxalink.h>

#include <fstream>

namespace {

void Report(const EepromHooks& hooks, std::size_t done, std::size_t total, EepromPhase phase) {
    if (hooks.progress) {
        hooks.progress(done, total, phase);
    }
}

bool Cancelled(const EepromHooks& hooks) {
    return hooks.cancelled && hooks.cancelled();
}

int Subaddress(std::size_t address) {
    return static_cast<int>(address & 0xFFFF);
}

// One byte write per byte from address 0; result.stoppedAt ends at the byte count reached.
void WritePass(std::span<const std::uint8_t> image, const EepromHooks& hooks,
               DownloadResult& result) {
    result.stoppedIn = EepromPhase::Writing;
    for (std::size_t n = 0; n < image.size(); ++n) {
        result.stoppedAt = n;
        if (Cancelled(hooks)) {
            result.outcome = DownloadOutcome::Cancelled;
            return;
        }
        if (Pyxa_WriteI2C(Subaddress(n), 1, &image[n]) != 0) {
            result.outcome = DownloadOutcome::WriteFailed;
            return;
        }
        result.bytesWritten = n + 1;
        Report(hooks, n + 1, image.size(), EepromPhase::Writing);
    }
    result.stoppedAt = image.size();
    result.outcome = DownloadOutcome::Succeeded;
}

// One byte read per byte from address 0, compared with the image as it was given.
void VerifyPass(std::span<const std::uint8_t> image, const EepromHooks& hooks,
                DownloadResult& result) {
    result.stoppedIn = EepromPhase::Verifying;
    for (std::size_t n = 0; n < image.size(); ++n) {
        result.stoppedAt = n;
        if (Cancelled(hooks)) {
            result.outcome = DownloadOutcome::Cancelled;
            return;
        }
        unsigned char v = 0;
        if (Pyxa_ReadI2C(Subaddress(n), 1, &v) != 0) {
            result.outcome = DownloadOutcome::ReadBackFailed;
            return;
        }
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

} // namespace

std::optional<std::uint8_t> ReadEepromByte(int address) {
    unsigned char d = 0;
    EepromWindow window(kModeEepromFast);
    window.SetClosingSubaddress(address);
    if (Pyxa_ReadI2C(address, 1, &d) != 0) {
        return std::nullopt;
    }
    return d;
}

bool WriteEepromByte(int address, std::uint8_t value) {
    EepromWindow window(kModeEepromSlow);
    window.SetClosingSubaddress(address);
    window.Prime(address);
    return Pyxa_WriteI2C(address, 1, &value) == 0;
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
    const bool readToEnd = file.eof() && !file.bad();
    result.bytes.resize(static_cast<std::size_t>(file.gcount()));
    if (result.bytes.size() > kEepromBytes) {
        result.outcome = FirmwareFileOutcome::TooLarge;
    } else {
        result.outcome = readToEnd ? FirmwareFileOutcome::Loaded : FirmwareFileOutcome::ReadFailed;
    }
    if (result.outcome != FirmwareFileOutcome::Loaded) {
        result.bytes.clear();
    }
    return result;
}

DownloadResult DownloadFirmware(std::span<const std::uint8_t> image, const EepromHooks& hooks,
                                const std::function<void(const DownloadResult&)>& insideWindow) {
    DownloadResult result;
    if (image.size() > kEepromBytes) {
        result.outcome = DownloadOutcome::TooLarge;
        return result;
    }
    Report(hooks, 0, image.size(), EepromPhase::Writing);
    EepromWindow window(kModeEepromSlow);
    window.Prime(0);
    WritePass(image, hooks, result);
    if (result.outcome == DownloadOutcome::Succeeded) {
        Report(hooks, 0, image.size(), EepromPhase::Verifying);
        VerifyPass(image, hooks, result);
    }
    if (insideWindow) {
        insideWindow(result);
    }
    window.SetClosingSubaddress(Subaddress(result.stoppedAt));
    return result;
}

DownloadResult VerifyFirmware(std::span<const std::uint8_t> image, const EepromHooks& hooks) {
    DownloadResult result;
    if (image.size() > kEepromBytes) {
        result.outcome = DownloadOutcome::TooLarge;
        return result;
    }
    Report(hooks, 0, image.size(), EepromPhase::Verifying);
    // The first read carries the window's mode, so nothing needs priming.
    EepromWindow window(kModeEepromSlow);
    VerifyPass(image, hooks, result);
    window.SetClosingSubaddress(Subaddress(result.stoppedAt));
    return result;
}

EepromReadResult ReadEeprom(std::size_t address, std::size_t length, const EepromHooks& hooks) {
    EepromReadResult result;
    if (address > kEepromBytes || length > kEepromBytes - address) {
        result.refused = true;
        return result;
    }
    result.bytes.reserve(length);
    Report(hooks, 0, length, EepromPhase::Reading);
    EepromWindow window(kModeEepromFast);
    for (std::size_t i = 0; i < length; ++i) {
        if (Cancelled(hooks)) {
            result.cancelled = true;
            return result;
        }
        unsigned char v = 0;
        if (Pyxa_ReadI2C(Subaddress(address + i), 1, &v) != 0) {
            return result;
        }
        result.bytes.push_back(v);
        Report(hooks, i + 1, length, EepromPhase::Reading);
    }
    result.complete = true;
    return result;
}
