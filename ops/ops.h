// SPDX-License-Identifier: MIT
// Every board operation, for the front ends that want them all.
#pragma once

#include "ops/board_link.h"
#include "ops/board_power.h"
#include "ops/chip_transfers.h"
#include "ops/config_slots.h"
#include "ops/eeprom_ops.h"
#include "ops/frequency_plan.h"
#include "ops/register_ops.h"
