#include "pages/diagnostics/eeprom_diag_page.h"

#include "resources/eeprom_diag_template.h"

EepromDiag::EepromDiag() : CPropertyPage(EepromDiagTemplate(), "EepromDiag") {}
