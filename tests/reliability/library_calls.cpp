// SPDX-License-Identifier: MIT
#include "tests/reliability/library_calls.h"

#include <pyxalink/pyxalink.h>

namespace reliability {

namespace {

// Linker-wrapped entry points stand between the program and the library: each runs the hook, lets
// the real function do the work, then appends its arguments and result to g_calls. Open, close and
// set-address also update g_library before the entry is appended, so an entry's device already
// reflects the call it describes.
std::vector<Call> g_calls;
LibraryState g_library;
std::function<void()> g_beforeCall;

void Before() {
    if (g_beforeCall)
        g_beforeCall();
}

// The result argument is the real call's return value, so the entry is appended once that call has
// returned. Passing it back lets a wrapper log and return in one expression.
int Record(Fn fn, int subaddress, int count, int result) {
    g_calls.push_back({fn, subaddress, count, result, g_library.device, {}});
    return result;
}

} // namespace

const char* Name(Fn fn) {
    switch (fn) {
    case Fn::Open:
        return "Pyxa_OpenUsbDevice";
    case Fn::Close:
        return "Pyxa_CloseUsbDevice";
    case Fn::SetAddress:
        return "Pyxa_SetI2CDeviceAddress";
    case Fn::ReadI2C:
        return "Pyxa_ReadI2C";
    case Fn::WriteI2C:
        return "Pyxa_WriteI2C";
    case Fn::ReadWord:
        return "Pyxa_ReadI2CWord";
    case Fn::WriteWord:
        return "Pyxa_WriteI2CWord";
    case Fn::ReadPort:
        return "Pyxa_ReadPort";
    case Fn::WritePort:
        return "Pyxa_WritePort";
    case Fn::Install:
        return "Pyxa_Install";
    }
    return "?";
}

// Mutable, so a test can clear the log between steps. A reference to an entry may dangle after the
// next recorded call, since the vector can reallocate.
std::vector<Call>& Calls() {
    return g_calls;
}

const LibraryState& Library() {
    return g_library;
}

void SetBeforeCall(std::function<void()> hook) {
    g_beforeCall = std::move(hook);
}

} // namespace reliability

using reliability::Fn;
using reliability::Record;

extern "C" {

// The linker resolves these names to the library's own functions. It matches names, not types, so
// each signature must agree with pyxalink.h.
int __real_Pyxa_OpenUsbDevice(void);
int __real_Pyxa_CloseUsbDevice(void);
int __real_Pyxa_SetI2CDeviceAddress(int address, int mode);
int __real_Pyxa_ReadI2C(int subaddress, int count, unsigned char* data);
int __real_Pyxa_WriteI2C(int subaddress, int count, const unsigned char* data);
int __real_Pyxa_ReadI2CWord(int subaddress, int count, unsigned short* words);
int __real_Pyxa_WriteI2CWord(int subaddress, int count, const unsigned short* words);
int __real_Pyxa_ReadPort(int port, unsigned char* value);
int __real_Pyxa_WritePort(int port, int value);
int __real_Pyxa_Install(const char* directory);

int __wrap_Pyxa_OpenUsbDevice(void) {
    reliability::Before();
    const int result = __real_Pyxa_OpenUsbDevice();
    reliability::g_library.open = result == 0;
    // A failed open leaves the earlier device address in place.
    if (result == 0)
        reliability::g_library.device = 0xA0;
    return Record(Fn::Open, 0, 0, result);
}

int __wrap_Pyxa_CloseUsbDevice(void) {
    reliability::Before();
    const int result = __real_Pyxa_CloseUsbDevice();
    // Cleared whatever the result; device and mode keep their values.
    reliability::g_library.open = false;
    return Record(Fn::Close, 0, 0, result);
}

int __wrap_Pyxa_SetI2CDeviceAddress(int address, int mode) {
    reliability::Before();
    const int result = __real_Pyxa_SetI2CDeviceAddress(address, mode);
    reliability::g_library.device = static_cast<std::uint32_t>(address);
    // Only the low byte is kept here: mode 0x103 is stored as 0x03, while the log entry keeps
    // 0x103.
    reliability::g_library.mode = static_cast<std::uint8_t>(mode & 0xFF);
    return Record(Fn::SetAddress, address, mode, result);
}

int __wrap_Pyxa_ReadI2C(int subaddress, int count, unsigned char* data) {
    reliability::Before();
    return Record(Fn::ReadI2C, subaddress, count, __real_Pyxa_ReadI2C(subaddress, count, data));
}

int __wrap_Pyxa_WriteI2C(int subaddress, int count, const unsigned char* data) {
    reliability::Before();
    return Record(Fn::WriteI2C, subaddress, count, __real_Pyxa_WriteI2C(subaddress, count, data));
}

int __wrap_Pyxa_ReadI2CWord(int subaddress, int count, unsigned short* words) {
    reliability::Before();
    return Record(Fn::ReadWord, subaddress, count,
                  __real_Pyxa_ReadI2CWord(subaddress, count, words));
}

int __wrap_Pyxa_WriteI2CWord(int subaddress, int count, const unsigned short* words) {
    reliability::Before();
    return Record(Fn::WriteWord, subaddress, count,
                  __real_Pyxa_WriteI2CWord(subaddress, count, words));
}

int __wrap_Pyxa_ReadPort(int port, unsigned char* value) {
    reliability::Before();
    return Record(Fn::ReadPort, port, 1, __real_Pyxa_ReadPort(port, value));
}

int __wrap_Pyxa_WritePort(int port, int value) {
    reliability::Before();
    // The value goes in the count field: writing 0x10 to port 3 logs subaddress 3, count 0x10.
    return Record(Fn::WritePort, port, value, __real_Pyxa_WritePort(port, value));
}

int __wrap_Pyxa_Install(const char* directory) {
    reliability::Before();
    const int result = Record(Fn::Install, 0, 0, __real_Pyxa_Install(directory));
    // Record has just appended this call's entry, so back() is it. Null becomes text because a
    // std::string cannot be assigned from a null pointer.
    reliability::g_calls.back().directory = directory ? directory : "<null>";
    return result;
}

} // extern "C"
