// SPDX-License-Identifier: MIT
// Dialog template of the Micro Ports page.
#pragma once

#include "framework/dialog_template.h"
#include "resources/micro_ports_ids.h"

const DialogTemplate& MicroPortsTemplate();
