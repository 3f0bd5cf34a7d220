// SPDX-License-Identifier: MIT
// The VCO of the chip's present setting as `freq` and `status --fin` report it: a line on
// stdout, keys in the JSON, and the block-diagram page's warning on stderr when the setting
// cannot lock.
#pragma once

#include "cli/json.h"
#include "ops/diagram_texts.h"

#include <string_view>

class Session;

// "VCO: 2000.000 MHz" when the plan knows the VCO.
void PrintVco(Session& session, const DiagramTexts& plan);
// "vco_mhz" (null when unknown) and "vco_warning" (null when none) into the document.
void WriteVcoJson(Json& document, const DiagramTexts& plan);
// "clockbench-cli: OPERATION: VCO 2.000 GHz is outside ..." when the plan warns.
void NoteVcoWarning(Session& session, std::string_view operation, const DiagramTexts& plan);
