// SPDX-License-Identifier: MIT
// The register page's store into an EEPROM slot, with the message it shows on failure.
#pragma once

#include "ops/config_slots.h"

// Stores RegisterImage into the slot. A failed record write is reported while the library is
// still addressed to the EEPROM, so nothing else touches the bus meanwhile; the library is back
// at the chip afterwards whatever failed.
void StoreConfigSlot(const SlotPlace& slot);
