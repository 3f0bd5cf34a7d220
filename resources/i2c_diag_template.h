// SPDX-License-Identifier: MIT
// Dialog template of the I2C diagnostic page.
#pragma once

#include "framework/dialog_template.h"
#include "resources/i2c_diag_ids.h"

const DialogTemplate& I2cDiagTemplate();
