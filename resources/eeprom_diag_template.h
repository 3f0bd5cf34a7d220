// Dialog template of the EEPROM diagnostic page.
#pragma once

#include "framework/dialog_template.h"

inline constexpr int IDD_EEPROM_DIAG = 153;

const DialogTemplate& EepromDiagTemplate();
