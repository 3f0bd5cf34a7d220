// SPDX-License-Identifier: MIT
// What a saved register set says about where it came from.
#pragma once

#include "model/register_set_file.h"

// The chip's part and the board in use, as far as the program knows them.
RegisterSetOrigin CurrentRegisterSetOrigin();
