// SPDX-License-Identifier: MIT
// The whole dialog layer, for pages and dialogs.
#pragma once

#include "framework/constants.h"
#include "framework/controls.h"
#include "framework/data_exchange.h"
#include "framework/dialog.h"
#include "framework/dialog_template.h"
#include "framework/keep_painted.h"
#include "framework/numbers.h"
#include "framework/property_page.h"
#include "framework/property_sheet.h"
#include "framework/seams.h"
#include "framework/win_app.h"
#include "framework/wnd.h"
