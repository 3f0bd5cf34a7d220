// SPDX-License-Identifier: MIT
// Dialog template of the block-diagram page.
#pragma once

#include "framework/dialog_template.h"
#include "resources/orvane_ids.h"

const DialogTemplate& OrvaneTemplate();
