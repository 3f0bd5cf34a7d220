// SPDX-License-Identifier: MIT
// The documents of the chip's state that several commands print: the registers with their fields
// (`regs --json`, `export --format json`, `slot show`) and the frequencies (`freq`, `monitor`).
#pragma once

#include "cli/json.h"
#include "ops/diagram_texts.h"

#include <cstdint>
#include <span>

// {"registers": [8 ints], "fields": {"inductor": 0, ..., "pll_enable": 1}}, the fields in
// register and bit order, keyed by JsonFieldKey.
Json RegistersJson(std::span<const std::uint8_t, 8> registers);

// The block-diagram page's outputs for an image and an input frequency, with the names Python's
// Frequencies has: {"fin_mhz", "p0_mhz", "p1_mhz", "out10_mhz" (null where the page shows a
// word), "p0_text", "p1_text", "out10_text" (the page's texts), "dividers": {"m", "n", "p0",
// "p1"} (null for a code with no divisor), "captions": {...} (one line each), "inductor",
// "loop_filter", "outputs_enabled": [11 bools]}.
Json FrequenciesJson(std::span<const std::uint8_t, 8> registers, const DiagramTexts& plan,
                     double finMhz);

struct PortStatus;
// {"avdd": true, "vdd1": true, "vdd2": true} from a port-0 read, null when it was not read.
Json SuppliesJson(bool portRead, const PortStatus& port);

// A JSON number for a finite value, else null.
Json NumberOrNull(std::optional<double> value);
