// SPDX-License-Identifier: MIT
#include "resources/micro_ports_template.h"

#include "framework/constants.h"

// Describes the Micro Ports page as data: labelled edits for three ports, two check boxes and a
// read and a write button. The table is built on the first call, and later calls return the same
// object.
const DialogTemplate& MicroPortsTemplate() {
    using K = ControlKind;
    // Port rows are 16 units apart, at 29, 45 and 61. Each label starts 2 units below its edit to
    // centre 8-unit text on a 12-unit box.
    static const DialogTemplate tmpl{
        IDD_MICRO_PORTS,
        "Micro Ports",
        221,
        129,
        "MS Sans Serif",
        8,
        {
            {K::TextLeft, IDC_STATIC,
             "Use this page to read and write the individual ports on the\nEval board.", 7, 7, 207,
             17},
            {K::TextLeft, IDC_STATIC, "Port P0", 27, 31, 30, 8},
            {K::Edit, IDC_PORT0, "", 66, 29, 38, 12, style::AutoHScroll},
            {K::TextLeft, IDC_STATIC, "Port P1", 27, 47, 30, 8},
            {K::Edit, IDC_PORT1, "", 66, 45, 38, 12, style::AutoHScroll},
            {K::TextLeft, IDC_STATIC, "Port P2", 27, 63, 30, 8},
            {K::Edit, IDC_PORT2, "", 66, 61, 38, 12, style::AutoHScroll},
            {K::CheckBox, IDC_ADD0, "Orvane ADD0", 54, 89, 60, 10},
            {K::CheckBox, IDC_ADD1, "Orvane ADD1", 54, 105, 60, 10},
            {K::PushButton, IDC_READ_PORTS, "Read Ports", 139, 29, 50, 14},
            {K::PushButton, IDC_WRITE_PORTS, "Write Ports", 140, 52, 50, 14},
        },
    };
    return tmpl;
}
