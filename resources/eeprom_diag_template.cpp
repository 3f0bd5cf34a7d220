#include "resources/eeprom_diag_template.h"

const DialogTemplate& EepromDiagTemplate() {
    static const DialogTemplate tmpl{IDD_EEPROM_DIAG, "EEPROM Diag", 291, 177};
    return tmpl;
}
