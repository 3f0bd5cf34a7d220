// SPDX-License-Identifier: MIT
// Dialog template of the EEPROM diagnostic page.
#pragma once

#include "framework/dialog_template.h"
#include "resources/eeprom_diag_ids.h"

const DialogTemplate& EepromDiagTemplate();
