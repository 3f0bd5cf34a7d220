// Dialog template of the I2C diagnostic page.
#pragma once

#include "framework/dialog_template.h"

inline constexpr int IDD_I2C_DIAG = 132;

const DialogTemplate& I2cDiagTemplate();
