// SPDX-License-Identifier: MIT
// Byte, word and port transfers: one request per byte or word, strictly in order, stopping at
// the first request that fails.
#include "bridge/connection.h"

#include <pyxalink/pyxalink.h>

#include <cerrno>
#include <mutex>

namespace {

using pyxa::transact;

// Held for a whole export, so the requests of one call go out together and its replies are its
// own whatever other threads do on the connection.
std::unique_lock<std::mutex> holdConnection() noexcept {
    return std::unique_lock<std::mutex>(pyxa::connection().lock);
}

int missingBuffer() noexcept {
    pyxa::setLastError(EINVAL);
    return 1;
}

std::uint16_t addressByte() noexcept {
    return static_cast<std::uint16_t>((pyxa::connection().address & 0xFF) << 8);
}

// The mode reaches the bridge only in the requests that carry it.
std::uint16_t addressAndMode() noexcept {
    return addressByte() | pyxa::connection().mode;
}

// Sub-addresses wrap at 16 bits; unsigned arithmetic, so no count or start can overflow.
std::uint16_t subaddressAt(int subaddress, int i) noexcept {
    return static_cast<std::uint16_t>(static_cast<unsigned>(subaddress) + static_cast<unsigned>(i));
}

} // namespace

extern "C" int Pyxa_SetI2CDeviceAddress(int address, int mode) {
    auto held = holdConnection();
    pyxa::Connection& c = pyxa::connection();
    c.address = static_cast<std::uint32_t>(address);
    c.mode = static_cast<std::uint8_t>(mode & 0xFF);
    return 0;
}

extern "C" int Pyxa_SetI2CHWAddress(void) {
    auto held = holdConnection();
    auto value = static_cast<std::uint16_t>(pyxa::connection().address & 0xFFFF);
    return transact(pyxa::kSetHwAddress, value, 0, nullptr) ? 0 : 1;
}

extern "C" int Pyxa_WriteI2C(int subaddress, int count, const unsigned char* data) {
    auto held = holdConnection();
    if (count <= 0)
        return 0;
    if (!data)
        return missingBuffer();
    for (int i = 0; i < count; ++i) {
        if (!transact(pyxa::kByteWrite, addressByte() | data[i], subaddressAt(subaddress, i),
                      nullptr))
            return 1;
    }
    return 0;
}

extern "C" int Pyxa_ReadI2C(int subaddress, int count, unsigned char* data) {
    auto held = holdConnection();
    if (count <= 0)
        return 0;
    if (!data)
        return missingBuffer();
    for (int i = 0; i < count; ++i) {
        std::uint8_t reply;
        if (!transact(pyxa::kByteRead, addressAndMode(), subaddressAt(subaddress, i), &reply))
            return 1;
        data[i] = reply;
    }
    return 0;
}

extern "C" int Pyxa_WriteI2CWord(int subaddress, int count, const unsigned short* words) {
    auto held = holdConnection();
    // The prefix carries address and mode for the words; it goes out even with nothing to write.
    if (count > 0 && !words)
        return missingBuffer();
    if (!transact(pyxa::kWordWritePrefix, addressAndMode(), 0, nullptr))
        return 1;
    for (int i = 0; i < count; ++i) {
        if (!transact(pyxa::kWordWrite, static_cast<std::uint16_t>(words[i]),
                      subaddressAt(subaddress, i), nullptr))
            return 1;
    }
    return 0;
}

extern "C" int Pyxa_ReadI2CWord(int subaddress, int count, unsigned short* words) {
    auto held = holdConnection();
    if (count > 0 && !words)
        return missingBuffer();
    if (!transact(pyxa::kWordReadPrefix, addressAndMode(), 0, nullptr))
        return 1;
    for (int i = 0; i < count; ++i) {
        std::uint8_t reply[2];
        if (!transact(pyxa::kWordRead, addressAndMode(), subaddressAt(subaddress, i), reply))
            return 1;
        words[i] = static_cast<unsigned short>(reply[0] | reply[1] << 8);
    }
    return 0;
}

extern "C" int Pyxa_WritePort(int port, int value) {
    auto held = holdConnection();
    return transact(pyxa::kPortWrite, static_cast<std::uint16_t>(value & 0xFF),
                    static_cast<std::uint16_t>(port & 0xFFFF), nullptr)
               ? 0
               : 1;
}

extern "C" int Pyxa_ReadPort(int port, unsigned char* value) {
    auto held = holdConnection();
    if (!value)
        return missingBuffer();
    std::uint8_t reply;
    if (!transact(pyxa::kPortRead, 0, static_cast<std::uint16_t>(port & 0xFFFF), &reply))
        return 1;
    *value = reply;
    return 0;
}
