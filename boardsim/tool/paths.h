// SPDX-License-Identifier: MIT
// Where clockbench-sim puts its socket and its EEPROM file.
#pragma once

#include <string>

namespace boardsim::tool {

// $PYXALINK_DEVICE_DIR, else $XDG_RUNTIME_DIR/pyxalink, else /tmp/pyxalink-<uid>.
std::string deviceDirectory();

// $XDG_STATE_HOME/clockbench/eeprom.bin, else ~/.local/state/clockbench/eeprom.bin.
std::string defaultEepromFile();

// Makes the folder holding `file` and its missing parents (mode 0700).
bool makeParentFolders(const std::string& file);

} // namespace boardsim::tool
