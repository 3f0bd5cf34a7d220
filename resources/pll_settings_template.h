// SPDX-License-Identifier: MIT
// Dialog template of the PLL settings dialog.
#pragma once

#include "framework/dialog_template.h"
#include "resources/dialogs_ids.h"

const DialogTemplate& PllSettingsTemplate();
