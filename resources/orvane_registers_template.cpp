#include "resources/orvane_registers_template.h"

const DialogTemplate& OrvaneRegistersTemplate() {
    static const DialogTemplate tmpl{IDD_ORVANE_REGISTERS, "Register Breakdown", 588, 278};
    return tmpl;
}
