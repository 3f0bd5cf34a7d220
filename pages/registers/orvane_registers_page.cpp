#include "pages/registers/orvane_registers_page.h"

#include "resources/orvane_registers_template.h"

COrvaneRegisters::COrvaneRegisters()
    : CPropertyPage(OrvaneRegistersTemplate(), "COrvaneRegisters") {}
