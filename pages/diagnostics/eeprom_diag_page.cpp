// SPDX-License-Identifier: MIT
#include "pages/diagnostics/eeprom_diag_page.h"

#include "model/eeprom_window.h"
#include "ops/eeprom_ops.h"
#include "ops/recording.h"
#include "resources/eeprom_diag_template.h"

#include <QFile>

#include <cstdint>
#include <optional>
#include <string>

namespace {

constexpr char kStatusIdle[] = "   ";
constexpr char kStatusWriting[] = "Writing to eeprom";
constexpr char kStatusVerifying[] = "Verifying eeprom";

constexpr char kOpenFailed[] = "Unable to open firmware file!";
constexpr char kReadFailed[] = "Unable to read firmware file!";
constexpr char kTooLarge[] = "Firmware file is larger than the eeprom!";
constexpr char kWriteFailed[] = "Unable to write firmware to eeprom!";
constexpr char kReadBackFailed[] = "Unable to read back firmware from eeprom!";
constexpr char kVerifyFailed[] = "Verification failed!";
constexpr char kSucceeded[] = "Firmware download successfull!";

// The address and data texts; a text with no hexadecimal number gives nothing, and the operation
// that needs it is not made (a typing slip must not write EEPROM address 0).
std::optional<int> Address16(const QString& text) {
    const std::optional<std::uint32_t> value = ParseHex(text);
    if (!value) {
        return std::nullopt;
    }
    return static_cast<int>(*value & 0xFFFF);
}

std::optional<unsigned char> Data8(const QString& text) {
    const std::optional<std::uint32_t> value = ParseHex(text);
    if (!value) {
        return std::nullopt;
    }
    return static_cast<unsigned char>(*value & 0xFF);
}

// The bar after byte count n of size bytes, in the unsigned arithmetic the bar has always used.
int Percent(unsigned n, unsigned size) {
    return static_cast<int>(((n & 0xFFFFu) * 100u) / size);
}

QString TimeLeft(std::chrono::milliseconds left) {
    const long long seconds = (left.count() + 999) / 1000;
    if (seconds < 60) {
        return QString("about %1 s left").arg(seconds);
    }
    return QString("about %1 min %2 s left").arg(seconds / 60).arg(seconds % 60);
}

struct ChosenFirmware : FirmwareFile {
    std::string path;
};

// The chosen file's bytes; nothing when the user cancels the file dialog.
std::optional<ChosenFirmware> LoadFirmwareFile() {
    const std::optional<QString> path =
        PromptOpenFile({"OrvaneFw.bin", "*.bin", "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT});
    if (!path) {
        return std::nullopt;
    }
    ChosenFirmware chosen;
    chosen.path = QFile::encodeName(*path).toStdString();
    static_cast<FirmwareFile&>(chosen) = ReadFirmwareFile(chosen.path);
    return chosen;
}

const char* OutcomeText(DownloadOutcome outcome) {
    switch (outcome) {
    case DownloadOutcome::Succeeded:
        return kSucceeded;
    case DownloadOutcome::WriteFailed:
        return kWriteFailed;
    case DownloadOutcome::ReadBackFailed:
        return kReadBackFailed;
    case DownloadOutcome::VerifyFailed:
        return kVerifyFailed;
    case DownloadOutcome::TooLarge:
        return kTooLarge;
    case DownloadOutcome::Cancelled:
        break; // the page offers no way to cancel
    }
    return kWriteFailed;
}

} // namespace

QString DownloadProgressText(std::size_t done, std::size_t total,
                             std::chrono::milliseconds elapsed) {
    const std::size_t percent = total == 0 ? 100 : done * 100 / total;
    QString text = QString("%1 of %2 bytes (%3%)").arg(done).arg(total).arg(percent);
    if (done > 0 && done < total && elapsed.count() > 0) {
        const auto left = std::chrono::milliseconds(
            static_cast<long long>(static_cast<double>(elapsed.count()) *
                                   static_cast<double>(total - done) / static_cast<double>(done)));
        text += ", " + TimeLeft(left);
    }
    return text;
}

EepromDiag::EepromDiag() : CPropertyPage(EepromDiagTemplate(), "EepromDiag") {}

void EepromDiag::MapMessages() {
    OnClicked(IDC_READ_BYTE, &EepromDiag::OnReadByte);
    OnClicked(IDC_WRITE_BYTE, &EepromDiag::OnWriteByte);
    OnClicked(IDC_DOWNLOAD_FIRMWARE, &EepromDiag::OnDownloadFirmware);
}

void EepromDiag::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_DOWNLOAD_STATUS, m_status);
    DDX_Control(dx, IDC_DOWNLOAD_PROGRESS, m_progress);
    DDX_Control(dx, IDC_DOWNLOAD_PROGRESS_TEXT, m_progressText);
    DDX_Text(dx, IDC_EEPROM_ADDRESS, m_address);
    DDX_Text(dx, IDC_EEPROM_DATA, m_data);
}

bool EepromDiag::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    m_progress.SetRange(0, 100);
    return true;
}

void EepromDiag::OnReadByte() {
    UpdateData(true);
    const std::optional<int> address = Address16(m_address);
    if (!address) {
        return;
    }
    // A failed read has no byte to show; the data text keeps what it held.
    if (const std::optional<std::uint8_t> d = ReadEepromByte(*address)) {
        m_data = FormatHex(*d, 2);
    }
    UpdateData(false);
}

void EepromDiag::OnWriteByte() {
    UpdateData(true);
    const std::optional<unsigned char> value = Data8(m_data);
    const std::optional<int> address = Address16(m_address);
    if (!value || !address) {
        return;
    }
    WriteEepromByte(*address, *value);
    ProgramRecorder().Record("EEPROM Diag page: Write Byte",
                             {"board.eeprom.write(" +
                              pyliteral::Hex(static_cast<unsigned>(*address)) + ", " +
                              pyliteral::Hex(*value) + ")"});
}

void EepromDiag::OnDownloadFirmware() {
    const std::optional<ChosenFirmware> file = LoadFirmwareFile();
    if (file) {
        switch (file->outcome) {
        case FirmwareFileOutcome::OpenFailed:
            AfxMessageBox(kOpenFailed);
            return;
        case FirmwareFileOutcome::Loaded:
            Download(file->bytes);
            ProgramRecorder().Record(
                "EEPROM Diag page: Download Firmware " + file->path,
                {"board.eeprom.download(" + pyliteral::Path(file->path) + ", full=True)"});
            return;
        // A folder opens but cannot be read; a FIFO is refused before it could hold the page.
        case FirmwareFileOutcome::NotRegularFile:
        case FirmwareFileOutcome::ReadFailed:
            AfxMessageBox(kReadFailed);
            break;
        case FirmwareFileOutcome::TooLarge:
            AfxMessageBox(kTooLarge);
            break;
        }
    }
    // Nothing was downloaded, but the library goes back to the chip as after a download.
    ShowProgress(false);
    ReturnToChip(0);
    SetStatus(kStatusIdle);
}

void EepromDiag::Download(const std::vector<std::uint8_t>& image) {
    EepromHooks hooks;
    hooks.progress = [this](std::size_t done, std::size_t total, EepromPhase phase) {
        if (done == 0) {
            SetStatus(phase == EepromPhase::Writing ? kStatusWriting : kStatusVerifying);
            SetProgress(0);
            m_passStart = std::chrono::steady_clock::now();
            SetProgressText(0, total);
            if (phase == EepromPhase::Writing) {
                ShowProgress(true);
            }
            return;
        }
        // The write pass shows the count before its last byte, as the bar always has.
        const std::size_t shown = phase == EepromPhase::Writing ? done - 1 : done;
        SetProgress(Percent(static_cast<unsigned>(shown), static_cast<unsigned>(total)));
        SetProgressText(done, total);
    };
    DownloadFirmware(image, hooks, [this](const DownloadResult& result) {
        // Still inside the window: the block-diagram page's tick stays held off while the box
        // is up.
        AfxMessageBox(OutcomeText(result.outcome));
        ShowProgress(false);
    });
    SetStatus(kStatusIdle);
}

// The download holds the event loop while it runs: the two controls it changes are painted at
// once, and the rest of the window (areas a closed file dialog or another window uncovered) is
// kept painted between transfers.
void EepromDiag::SetStatus(const char* text) {
    m_status.SetWindowText(text);
    m_status.UpdateWindow();
    m_keepPainted();
}

void EepromDiag::SetProgress(int percent) {
    m_keepPainted();
    if (percent == m_progressShown) {
        return;
    }
    m_progressShown = percent;
    m_progress.SetPos(percent);
    m_progress.UpdateWindow();
}

void EepromDiag::SetProgressText(std::size_t done, std::size_t total) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_passStart);
    const QString text = DownloadProgressText(done, total, elapsed);
    // A repaint for every byte would cost more than the byte: the line changes with the
    // percentage or the seconds left, which is what a reader can follow.
    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    const QString timeLeft = text.section(", ", 1);
    if (done != 0 && done != total && percent == m_textPercent && timeLeft == m_textTimeLeft) {
        return;
    }
    m_textPercent = percent;
    m_textTimeLeft = timeLeft;
    m_progressText.SetWindowText(text);
    m_progressText.UpdateWindow();
}

void EepromDiag::ShowProgress(bool show) {
    m_progress.ShowWindow(show ? SW_SHOW : SW_HIDE);
    m_progressText.ShowWindow(show ? SW_SHOW : SW_HIDE);
    if (show) {
        m_progress.UpdateWindow();
        m_progressText.UpdateWindow();
    }
}
