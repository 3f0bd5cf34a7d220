// SPDX-License-Identifier: MIT
// The message every dialog shows when its whole-image write fails.
#pragma once

inline constexpr const char* kWriteSettingsError = "Error writting settings to the Orvane IC!";
