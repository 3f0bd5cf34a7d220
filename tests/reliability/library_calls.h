// SPDX-License-Identifier: MIT
// Every call the program makes into the library, seen on its way in (the real function still
// runs), with its result and the device the library was addressed to at that moment. The test
// programs link with -Wl,--wrap for each export listed in this folder's CMakeLists.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace reliability {

enum class Fn {
    Open,
    Close,
    SetAddress,
    ReadI2C,
    WriteI2C,
    ReadWord,
    WriteWord,
    ReadPort,
    WritePort,
    Install,
};

const char* Name(Fn fn);

struct Call {
    Fn fn;
    int subaddress = 0; // or the port, or the address handed to SetAddress
    int count = 0;      // or the mode handed to SetAddress
    int result = 0;
    std::uint32_t device = 0; // the library's current device address when the call was made
    std::string directory;    // what Pyxa_Install was handed
};

// What the library holds, as the calls so far have set it.
struct LibraryState {
    bool open = false;
    std::uint32_t device = 0;
    std::uint8_t mode = 0x03;
};

std::vector<Call>& Calls();
const LibraryState& Library();

// Runs on the calling thread before every call reaches the library.
void SetBeforeCall(std::function<void()> hook);

} // namespace reliability
