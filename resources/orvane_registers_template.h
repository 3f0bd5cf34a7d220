// SPDX-License-Identifier: MIT
// Dialog template of the register breakdown page.
#pragma once

#include "framework/dialog_template.h"

inline constexpr int IDD_ORVANE_REGISTERS = 155;

const DialogTemplate& OrvaneRegistersTemplate();
