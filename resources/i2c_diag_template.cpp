#include "resources/i2c_diag_template.h"

const DialogTemplate& I2cDiagTemplate() {
    static const DialogTemplate tmpl{IDD_I2C_DIAG, "I2C Diag", 476, 247};
    return tmpl;
}
