// Dialog template of the block-diagram page.
#pragma once

#include "framework/dialog_template.h"

inline constexpr int IDD_ORVANE = 130;

const DialogTemplate& OrvaneTemplate();
