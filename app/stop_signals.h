// SPDX-License-Identifier: MIT
// SIGTERM (kill, a session's logout, a service stopped) and SIGHUP (its terminal closed, an ssh
// link dropped) would end the program where it stands, without its closing steps: the board's
// lock files would stay beside its socket. Caught, they end every event loop (the sheet's, a
// dialog's, a message box's), so the program closes the bridge and ends as usual.
#pragma once

// From now on, while the application object exists. A second signal ends the program at once.
void CloseOnStopSignals();

// 128 + the number of the signal that ended the program, as a shell shows it; else `status`.
int StopSignalExitStatus(int status);
