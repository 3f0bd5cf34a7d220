// SPDX-License-Identifier: MIT
#include "pages/diagnostics/micro_ports_page.h"

#include "ops/chip_transfers.h"
#include "ops/recording.h"
#include "resources/micro_ports_template.h"

namespace {

// The port's byte as two hexadecimal digits; a port that did not answer shows nothing, so that
// no value of another port stands in its edit.
QString ReadPortText(int port) {
    const std::optional<std::uint8_t> value = ReadMicroPort(port);
    return value ? FormatHex(*value, 2) : QString();
}

// Writes the low byte of the hexadecimal number the text starts with; a text without one writes
// nothing, rather than a value the user never typed.
void WritePortText(int port, const QString& text) {
    if (const std::optional<std::uint32_t> value = ParseHex(text)) {
        WriteMicroPort(port, static_cast<std::uint8_t>(*value & 0xFF));
        ProgramRecorder().Record(
            "Micro Ports page: Write Ports, port " + std::to_string(port),
            {"board.ports[" + std::to_string(port) + "] = " + pyliteral::Hex(*value & 0xFF)});
    }
}

} // namespace

CMicroPorts::CMicroPorts() : CPropertyPage(MicroPortsTemplate(), QStringLiteral("CMicroPorts")) {}

void CMicroPorts::MapMessages() {
    OnClicked(IDC_READ_PORTS, &CMicroPorts::OnReadPorts);
    OnClicked(IDC_WRITE_PORTS, &CMicroPorts::OnWritePorts);
}

void CMicroPorts::DoDataExchange(CDataExchange* dx) {
    DDX_Text(dx, IDC_PORT0, m_port0);
    DDX_Text(dx, IDC_PORT1, m_port1);
    DDX_Text(dx, IDC_PORT2, m_port2);
    DDX_Check(dx, IDC_ADD0, m_add0);
    DDX_Check(dx, IDC_ADD1, m_add1);
}

void CMicroPorts::OnReadPorts() {
    m_port0 = ReadPortText(0);
    m_port1 = ReadPortText(1);
    m_port2 = ReadPortText(2);
    // The boxes change only with a byte the board gave.
    if (const std::optional<AddressPins> pins = ReadAddressPins()) {
        m_add0 = pins->add0 ? 1 : 0;
        m_add1 = pins->add1 ? 1 : 0;
    }
    UpdateData(false);
}

void CMicroPorts::OnWritePorts() {
    UpdateData(true);
    WritePortText(0, m_port0);
    WritePortText(1, m_port1);
    WritePortText(2, m_port2);
    WriteAddressPins({m_add0 != 0, m_add1 != 0});
    ProgramRecorder().Record("Micro Ports page: Write Ports, the address pins",
                             {"board.ports.set_address_pins(" + pyliteral::Bool(m_add0 != 0) +
                              ", " + pyliteral::Bool(m_add1 != 0) + ")"});
}
