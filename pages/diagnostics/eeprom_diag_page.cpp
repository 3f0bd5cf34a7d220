// SPDX-License-Identifier: MIT
#include "pages/diagnostics/eeprom_diag_page.h"

#include "model/bus_addressing.h"
#include "model/eeprom_window.h"
#include "resources/eeprom_diag_template.h"

#include <pyxalink/pyxalink.h>

#include <QFile>

#include <cstdint>
#include <fstream>
#include <optional>

namespace {

constexpr std::size_t kEepromSize = 65536;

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

enum class FirmwareFile { Cancelled, OpenFailed, ReadFailed, TooLarge, Loaded };

// The chosen file's bytes, read to the end before anything is written: a file the EEPROM cannot
// hold is refused whole instead of wrapping round onto its own start and the configuration slots.
FirmwareFile LoadFirmwareFile(std::vector<unsigned char>& image) {
    const std::optional<QString> path =
        PromptOpenFile({"OrvaneFw.bin", "*.bin", "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT});
    if (!path) {
        return FirmwareFile::Cancelled;
    }
    std::ifstream file(QFile::encodeName(*path).toStdString(), std::ios::binary);
    if (!file.is_open()) {
        return FirmwareFile::OpenFailed;
    }
    // One byte more than the EEPROM holds tells a file that is too large.
    image.resize(kEepromSize + 1);
    file.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const bool readToEnd = file.eof() && !file.bad();
    image.resize(static_cast<std::size_t>(file.gcount()));
    if (image.size() > kEepromSize) {
        return FirmwareFile::TooLarge;
    }
    return readToEnd ? FirmwareFile::Loaded : FirmwareFile::ReadFailed;
}

} // namespace

EepromDiag::EepromDiag() : CPropertyPage(EepromDiagTemplate(), "EepromDiag") {}

void EepromDiag::MapMessages() {
    OnClicked(IDC_READ_BYTE, &EepromDiag::OnReadByte);
    OnClicked(IDC_WRITE_BYTE, &EepromDiag::OnWriteByte);
    OnClicked(IDC_DOWNLOAD_FIRMWARE, &EepromDiag::OnDownloadFirmware);
}

void EepromDiag::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_DOWNLOAD_STATUS, m_status);
    DDX_Control(dx, IDC_DOWNLOAD_PROGRESS, m_progress);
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
    unsigned char d = 0;
    int result = 1;
    {
        EepromWindow window(kModeEepromFast);
        window.SetClosingSubaddress(*address);
        result = Pyxa_ReadI2C(*address, 1, &d);
    }
    // A failed read has no byte to show; the data text keeps what it held.
    if (result == 0) {
        m_data = FormatHex(d, 2);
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
    EepromWindow window(kModeEepromSlow);
    window.SetClosingSubaddress(*address);
    window.Prime(*address);
    Pyxa_WriteI2C(*address, 1, &*value);
}

void EepromDiag::OnDownloadFirmware() {
    std::vector<unsigned char> image;
    switch (LoadFirmwareFile(image)) {
    case FirmwareFile::OpenFailed:
        AfxMessageBox(kOpenFailed);
        return;
    case FirmwareFile::Loaded:
        Download(image);
        return;
    case FirmwareFile::ReadFailed:
        AfxMessageBox(kReadFailed);
        break;
    case FirmwareFile::TooLarge:
        AfxMessageBox(kTooLarge);
        break;
    case FirmwareFile::Cancelled:
        break;
    }
    EndDownload(nullptr, 0);
}

void EepromDiag::Download(const std::vector<unsigned char>& image) {
    SetStatus(kStatusWriting);
    SetProgress(0);
    m_progress.ShowWindow(SW_SHOW);
    m_progress.UpdateWindow();
    EepromWindow window(kModeEepromSlow);
    window.Prime(0);
    unsigned n = 0;
    const char* outcome = WritePass(image, n);
    if (outcome == nullptr) {
        outcome = VerifyPass(image, n);
    }
    // Still inside the window: the block-diagram page's tick stays held off while the box is up.
    AfxMessageBox(outcome);
    EndDownload(&window, n);
}

const char* EepromDiag::WritePass(const std::vector<unsigned char>& image, unsigned& n) {
    const auto size = static_cast<unsigned>(image.size());
    for (n = 0; n < size; ++n) {
        if (Pyxa_WriteI2C(static_cast<int>(n & 0xFFFF), 1, &image[n]) != 0) {
            return kWriteFailed;
        }
        SetProgress(Percent(n, size));
    }
    return nullptr;
}

const char* EepromDiag::VerifyPass(const std::vector<unsigned char>& image, unsigned& n) {
    const auto size = static_cast<unsigned>(image.size());
    SetStatus(kStatusVerifying);
    SetProgress(0);
    for (n = 0; n < size;) {
        unsigned char v = 0;
        if (Pyxa_ReadI2C(static_cast<int>(n & 0xFFFF), 1, &v) != 0) {
            return kReadBackFailed;
        }
        if (v != image[n]) {
            return kVerifyFailed;
        }
        ++n;
        SetProgress(Percent(n, size));
    }
    return kSucceeded;
}

void EepromDiag::EndDownload(EepromWindow* window, unsigned n) {
    m_progress.ShowWindow(SW_HIDE);
    const int closingSubaddress = static_cast<int>(n & 0xFFFF);
    if (window != nullptr) {
        window->SetClosingSubaddress(closingSubaddress);
        window->Close();
    } else {
        ReturnToChip(closingSubaddress);
    }
    SetStatus(kStatusIdle);
}

// The download handles no events while it runs, so the two controls it changes are painted at
// once instead of waiting for the event loop.
void EepromDiag::SetStatus(const char* text) {
    m_status.SetWindowText(text);
    m_status.UpdateWindow();
}

void EepromDiag::SetProgress(int percent) {
    if (percent == m_progressShown) {
        return;
    }
    m_progressShown = percent;
    m_progress.SetPos(percent);
    m_progress.UpdateWindow();
}
