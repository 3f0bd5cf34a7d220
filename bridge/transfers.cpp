// SPDX-License-Identifier: MIT
// Byte, word and port transfers: one request per byte or word, strictly in order, stopping at
// the first request that fails. Each export runs on a connection (the default one, or a
// handle's), held for the whole call, so the requests of one call go out together and its
// replies are its own whatever other threads do on it.
#include "bridge/connection.h"

#include <pyxalink/pyxalink.h>

#include <cerrno>
#include <mutex>

namespace {

using pyxa::Connection;

// The low 8 bits of the address go into the high byte of the request's value, which leaves the low
// byte for data or mode: address 0x50 gives 0x5000.
std::uint16_t addressByte(const Connection& c) noexcept {
    return static_cast<std::uint16_t>((c.address & 0xFF) << 8);
}

// The mode reaches the bridge only in the requests that carry it.
std::uint16_t addressAndMode(const Connection& c) noexcept {
    // With address 0x50 and mode 0x01 this gives 0x5001. setAddress keeps the mode to 8 bits, so
    // it cannot spill into the address byte.
    return addressByte(c) | c.mode;
}

// Sub-addresses wrap at 16 bits; unsigned arithmetic, so no count or start can overflow.
std::uint16_t subaddressAt(int subaddress, int i) noexcept {
    // Start 0xFFFF with i = 1 gives 0x0000.
    return static_cast<std::uint16_t>(static_cast<unsigned>(subaddress) + static_cast<unsigned>(i));
}

// Only remembers the two values, under the lock, for later calls on the same connection; no
// request goes out, so a wrong address first shows in a transfer.
int setAddress(Connection& c, int address, int mode) noexcept {
    const std::lock_guard held(c.lock);
    c.address = static_cast<std::uint32_t>(address);
    c.mode = static_cast<std::uint8_t>(mode & 0xFF);
    return 0;
}

int setHwAddress(Connection& c) noexcept {
    const std::lock_guard held(c.lock);
    // Sixteen bits of the remembered address go out here, where the transfers use eight: 0x12350
    // is sent as 0x2350. The address must have been set on this connection before.
    auto value = static_cast<std::uint16_t>(c.address & 0xFFFF);
    return c.transact(pyxa::kSetHwAddress, value, 0, nullptr) ? 0 : 1;
}

int writeBytes(Connection& c, int subaddress, int count, const unsigned char* data) noexcept {
    const std::lock_guard held(c.lock);
    // Tested before the pointer, so a null buffer with nothing to write succeeds.
    if (count <= 0)
        return 0;
    if (!data)
        return c.fail(EINVAL);
    for (int i = 0; i < count; ++i) {
        // The low byte holds the data, so no mode goes along: address 0x50 and byte 0xA7 give
        // 0x50A7. When a request fails, the bytes before it have already been sent, and the result
        // does not tell how many.
        if (!c.transact(pyxa::kByteWrite, addressByte(c) | data[i], subaddressAt(subaddress, i),
                        nullptr))
            return 1;
    }
    return 0;
}

int readBytes(Connection& c, int subaddress, int count, unsigned char* data) noexcept {
    const std::lock_guard held(c.lock);
    if (count <= 0)
        return 0;
    if (!data)
        return c.fail(EINVAL);
    for (int i = 0; i < count; ++i) {
        // Received into a local first, so a failed request leaves its place in the caller's buffer
        // alone; the bytes read before it stay there.
        std::uint8_t reply;
        if (!c.transact(pyxa::kByteRead, addressAndMode(c), subaddressAt(subaddress, i), &reply))
            return 1;
        data[i] = reply;
    }
    return 0;
}

int writeWords(Connection& c, int subaddress, int count, const unsigned short* words) noexcept {
    const std::lock_guard held(c.lock);
    // The prefix carries address and mode for the words; it goes out even with nothing to write.
    if (count > 0 && !words)
        return c.fail(EINVAL);
    // Sent under the same lock as the words, so no other thread can change the address or slip in
    // a request between them.
    if (!c.transact(pyxa::kWordWritePrefix, addressAndMode(c), 0, nullptr))
        return 1;
    for (int i = 0; i < count; ++i) {
        // The sub-address advances by one for each word, not by two: from 0x10, words[3] goes to
        // 0x13.
        if (!c.transact(pyxa::kWordWrite, static_cast<std::uint16_t>(words[i]),
                        subaddressAt(subaddress, i), nullptr))
            return 1;
    }
    return 0;
}

int readWords(Connection& c, int subaddress, int count, unsigned short* words) noexcept {
    const std::lock_guard held(c.lock);
    if (count > 0 && !words)
        return c.fail(EINVAL);
    // As in writeWords, this goes out even when count is zero or negative, so such a call can
    // still fail.
    if (!c.transact(pyxa::kWordReadPrefix, addressAndMode(c), 0, nullptr))
        return 1;
    for (int i = 0; i < count; ++i) {
        std::uint8_t reply[2];
        if (!c.transact(pyxa::kWordRead, addressAndMode(c), subaddressAt(subaddress, i), reply))
            return 1;
        // The low byte comes first: a reply of 0x34, 0x12 becomes 0x1234, whatever the host's byte
        // order.
        words[i] = static_cast<unsigned short>(reply[0] | reply[1] << 8);
    }
    return 0;
}

int writePort(Connection& c, int port, int value) noexcept {
    const std::lock_guard held(c.lock);
    // Both arguments are cut to their field, not refused: value 0x1FF is written as 0xFF, and port
    // -1 becomes 0xFFFF.
    return c.transact(pyxa::kPortWrite, static_cast<std::uint16_t>(value & 0xFF),
                      static_cast<std::uint16_t>(port & 0xFFFF), nullptr)
               ? 0
               : 1;
}

int readPort(Connection& c, int port, unsigned char* value) noexcept {
    const std::lock_guard held(c.lock);
    // One byte is always due, so a null pointer is refused whatever the port, before a request is
    // sent.
    if (!value)
        return c.fail(EINVAL);
    std::uint8_t reply;
    if (!c.transact(pyxa::kPortRead, 0, static_cast<std::uint16_t>(port & 0xFFFF), &reply))
        return 1;
    *value = reply;
    return 0;
}

// Without a board there is no connection to fail on, so the error is set directly, with the same
// EINVAL that a null buffer gives.
int noBoard() noexcept {
    pyxa::setLastError(EINVAL);
    return 1;
}

} // namespace

// Sets the address for the default connection, which the other exports without a board argument
// then use.
extern "C" int Pyxa_SetI2CDeviceAddress(int address, int mode) {
    return setAddress(pyxa::connection(), address, mode);
}

extern "C" int Pyxa_SetI2CHWAddress(void) {
    return setHwAddress(pyxa::connection());
}

extern "C" int Pyxa_WriteI2C(int subaddress, int count, const unsigned char* data) {
    return writeBytes(pyxa::connection(), subaddress, count, data);
}

extern "C" int Pyxa_ReadI2C(int subaddress, int count, unsigned char* data) {
    return readBytes(pyxa::connection(), subaddress, count, data);
}

extern "C" int Pyxa_WriteI2CWord(int subaddress, int count, const unsigned short* words) {
    return writeWords(pyxa::connection(), subaddress, count, words);
}

extern "C" int Pyxa_ReadI2CWord(int subaddress, int count, unsigned short* words) {
    return readWords(pyxa::connection(), subaddress, count, words);
}

extern "C" int Pyxa_WritePort(int port, int value) {
    return writePort(pyxa::connection(), port, value);
}

extern "C" int Pyxa_ReadPort(int port, unsigned char* value) {
    return readPort(pyxa::connection(), port, value);
}

// The board is tested before its connection is reached, here and in the exports below, so a null
// one takes no lock and sends nothing.
extern "C" int Pyxa_BoardSetI2CDeviceAddress(Pyxa_Board* board, int address, int mode) {
    return board ? setAddress(board->connection, address, mode) : noBoard();
}

extern "C" int Pyxa_BoardSetI2CHWAddress(Pyxa_Board* board) {
    return board ? setHwAddress(board->connection) : noBoard();
}

extern "C" int Pyxa_BoardWriteI2C(Pyxa_Board* board, int subaddress, int count,
                                  const unsigned char* data) {
    // A null board fails even with a count of zero, which writeBytes alone would accept.
    return board ? writeBytes(board->connection, subaddress, count, data) : noBoard();
}

extern "C" int Pyxa_BoardReadI2C(Pyxa_Board* board, int subaddress, int count,
                                 unsigned char* data) {
    return board ? readBytes(board->connection, subaddress, count, data) : noBoard();
}

extern "C" int Pyxa_BoardWriteI2CWord(Pyxa_Board* board, int subaddress, int count,
                                      const unsigned short* words) {
    return board ? writeWords(board->connection, subaddress, count, words) : noBoard();
}

extern "C" int Pyxa_BoardReadI2CWord(Pyxa_Board* board, int subaddress, int count,
                                     unsigned short* words) {
    return board ? readWords(board->connection, subaddress, count, words) : noBoard();
}

extern "C" int Pyxa_BoardWritePort(Pyxa_Board* board, int port, int value) {
    return board ? writePort(board->connection, port, value) : noBoard();
}

extern "C" int Pyxa_BoardReadPort(Pyxa_Board* board, int port, unsigned char* value) {
    // On failure `*value` keeps what it held, so the result must be looked at before the value.
    return board ? readPort(board->connection, port, value) : noBoard();
}
