#include "pages/diagnostics/i2c_diag_page.h"

#include "resources/i2c_diag_template.h"

I2cDiag::I2cDiag() : CPropertyPage(I2cDiagTemplate(), "I2cDiag") {}
