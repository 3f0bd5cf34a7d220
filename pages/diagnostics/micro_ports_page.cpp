// SPDX-License-Identifier: MIT
#include "pages/diagnostics/micro_ports_page.h"

#include <pyxalink/pyxalink.h>

#include "model/bus_addressing.h"
#include "resources/micro_ports_template.h"

namespace {

constexpr unsigned char kAdd0 = 0x40; // port 3 bit 6
constexpr unsigned char kAdd1 = 0x80; // port 3 bit 7

// The port's byte as two hexadecimal digits; a port that did not answer shows nothing, so that
// no value of another port stands in its edit.
QString ReadPortText(int port) {
    unsigned char value = 0;
    if (Pyxa_ReadPort(port, &value) != 0)
        return {};
    return FormatHex(value, 2);
}

// Writes the low byte of the hexadecimal number the text starts with; a text without one writes
// nothing, rather than a value the user never typed.
void WritePortText(int port, const QString& text) {
    if (const std::optional<std::uint32_t> value = ParseHex(text))
        Pyxa_WritePort(port, static_cast<int>(*value & 0xFF));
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
    unsigned char port3 = 0;
    if (Pyxa_ReadPort(3, &port3) == 0) {
        m_add0 = (port3 & kAdd0) ? 1 : 0;
        m_add1 = (port3 & kAdd1) ? 1 : 0;
    }
    UpdateData(false);
}

void CMicroPorts::OnWritePorts() {
    UpdateData(true);
    WritePortText(0, m_port0);
    WritePortText(1, m_port1);
    WritePortText(2, m_port2);
    // Bits 5..0 go back as read; a failed read leaves them 0.
    unsigned char port3 = 0;
    Pyxa_ReadPort(3, &port3);
    port3 = static_cast<unsigned char>(m_add0 ? port3 | kAdd0 : port3 & ~kAdd0);
    port3 = static_cast<unsigned char>(m_add1 ? port3 | kAdd1 : port3 & ~kAdd1);
    // The library keeps its address: only the sequences that re-address it take this one up.
    g_chipAddress = ChipAddressFromPort3(port3);
    Pyxa_WritePort(3, port3);
}
