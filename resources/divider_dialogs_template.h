// SPDX-License-Identifier: MIT
// Dialog templates of the four divider dialogs.
#pragma once

#include "framework/dialog_template.h"
#include "resources/dialogs_ids.h"

const DialogTemplate& DividerMTemplate();
const DialogTemplate& DividerNTemplate();
const DialogTemplate& DividerP0Template();
const DialogTemplate& DividerP1Template();
