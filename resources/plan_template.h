// SPDX-License-Identifier: MIT
// Dialog template of the divider planner dialog.
#pragma once

#include "framework/dialog_template.h"
#include "resources/plan_ids.h"

const DialogTemplate& PlanTemplate();
