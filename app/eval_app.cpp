// SPDX-License-Identifier: MIT
#include "app/eval_app.h"

#include <QTimer>
#include <memory>
#include <pyxalink/pyxalink.h>
#include <unistd.h>

#include "framework/property_sheet.h"
#include "model/register_image.h"
#include "ops/board_link.h"
#include "pages/diagnostics/eeprom_diag_page.h"
#include "pages/diagnostics/i2c_diag_page.h"
#include "pages/diagnostics/micro_ports_page.h"
#include "pages/diagram/orvane_page.h"
#include "pages/registers/orvane_registers_page.h"

std::string g_workDir;

const char* const kSheetCaption = "Quarnel Orvane (QLK4402/2280) Eval board - beta version v0.3";

CEvalApp theApp;

namespace {

// Through a 512-character buffer; a longer path leaves the buffer as it was, empty.
std::string CurrentDirectory() {
    char buffer[512] = {};
    if (!getcwd(buffer, sizeof buffer))
        return {};
    return std::string(buffer);
}

} // namespace

CEvalApp::CEvalApp() : CWinApp(nullptr) {}

bool CEvalApp::InitInstance() {
    g_workDir = CurrentDirectory();

    // Without the address pins the bridge is closed again; the block-diagram page's first tick
    // reopens it and reads them.
    if (const ConnectResult c = ConnectBoard();
        c == ConnectResult::NoBridge || c == ConnectResult::InUse) {
        Pyxa_Install(g_workDir.c_str());
    }

    auto sheet = std::make_unique<CPropertySheet>(QString::fromUtf8(kSheetCaption), nullptr, 0);
    auto orvane = std::make_unique<COrvane>();
    auto registers = std::make_unique<COrvaneRegisters>();
    auto i2c = std::make_unique<I2cDiag>();
    auto ports = std::make_unique<CMicroPorts>();
    auto eeprom = std::make_unique<EepromDiag>();
    sheet->AddPage(orvane.get());
    sheet->AddPage(registers.get());
    sheet->AddPage(i2c.get());
    sheet->AddPage(ports.get());
    sheet->AddPage(eeprom.get());

    if (!m_fileToLoad.empty()) {
        // Offered from inside the sheet's loop, on the page that loads files, once it is shown.
        QTimer::singleShot(0, [&sheet, &registers, this] {
            // The first tick has not read the chip yet; the page behind the question shows
            // what the chip holds, as Read would.
            ReadRegisterImage();
            sheet->SetActivePage(1);
            registers->OfferFile(QString::fromStdString(m_fileToLoad));
        });
    }
    sheet->DoModal();

    Pyxa_CloseUsbDevice();

    // Pages in the reverse order of their creation, the sheet last.
    eeprom.reset();
    ports.reset();
    i2c.reset();
    registers.reset();
    orvane.reset();
    sheet.reset();
    return false;
}
