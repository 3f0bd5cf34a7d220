// SPDX-License-Identifier: MIT
#include "pages/registers/config_slots.h"

#include "framework/seams.h"
#include "model/register_image.h"

// Hands RegisterImage to StoreSlot and shows the slot's writeError from the result callback when
// the record was not written.
void StoreConfigSlot(const SlotPlace& slot) {
    StoreSlot(slot, RegisterImage, [&slot](const SlotStoreResult& result) {
        if (!result.recordWritten) {
            AfxMessageBox(slot.writeError);
        }
    });
}
