// SPDX-License-Identifier: MIT
// Ctrl-C during a long sequence: the sequence stops at the next byte and closes its EEPROM window,
// instead of the process dying with the bridge addressed to the EEPROM and a temporary file left.
#pragma once

// Exit status after an interrupt, as a shell reports a process ended by SIGINT.
inline constexpr int kExitInterrupted = 130;

// SIGINT and SIGTERM set a flag from now on instead of ending the process.
void CatchInterrupts();
bool Interrupted();
