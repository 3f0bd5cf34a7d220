// SPDX-License-Identifier: MIT
// Ctrl-C during a long sequence: the sequence stops at the next byte and closes its EEPROM window,
// instead of the process dying with the bridge addressed to the EEPROM and a temporary file left.
// The same for the signals that end a program from outside: SIGTERM (kill, a service stopped),
// SIGHUP (the terminal closed, an ssh link dropped) and SIGQUIT.
#pragma once

// SIGINT, SIGTERM, SIGHUP and SIGQUIT set a flag from now on instead of ending the process.
void CatchInterrupts();
bool Interrupted();
// Exit status after an interrupt, as a shell reports a process ended by the signal: 128 + its
// number (130 for Ctrl-C).
int InterruptedExitStatus();
