// SPDX-License-Identifier: MIT
// The vendor request record the bridge firmware understands, and what each request expects back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pyxa {

// One request as the host builds it; encoded on the wire little-endian, 6 bytes.
struct BridgeRequest {
    std::uint8_t request = 0;
    std::uint8_t padding = 0; // carries no meaning; zeroed so no stray memory leaves the process
    std::uint16_t value = 0;
    std::uint16_t index = 0;
};

inline constexpr std::size_t kBridgeRequestSize = 6;

// A request code with the reply length the bridge gives for it.
struct RequestKind {
    std::uint8_t code;
    std::uint16_t replyLength;
};

inline constexpr RequestKind kByteRead{0x92, 1};       // value addr<<8 | mode, reply the byte
inline constexpr RequestKind kByteWrite{0x93, 1};      // value addr<<8 | data, reply ignored
inline constexpr RequestKind kSetHwAddress{0x95, 1};   // value the address, reply ignored
inline constexpr RequestKind kPortRead{0x96, 1};       // index the port, reply its value
inline constexpr RequestKind kPortWrite{0x97, 1};      // value the byte, index the port
inline constexpr RequestKind kWordRead{0x98, 2};       // value addr<<8 | mode, reply low byte first
inline constexpr RequestKind kWordWrite{0x99, 0};      // value the word; address and mode from 0x9A
inline constexpr RequestKind kWordReadPrefix{0x9A, 1}; // hands address and mode over before words
inline constexpr RequestKind kWordWritePrefix{0x9A, 0};

// Largest reply any transport carries; our own requests need at most 2.
inline constexpr std::size_t kMaxReply = 64;

inline void encode(const BridgeRequest& r, std::uint8_t out[kBridgeRequestSize]) {
    out[0] = r.request;
    out[1] = r.padding;
    out[2] = static_cast<std::uint8_t>(r.value & 0xFF);
    out[3] = static_cast<std::uint8_t>(r.value >> 8);
    out[4] = static_cast<std::uint8_t>(r.index & 0xFF);
    out[5] = static_cast<std::uint8_t>(r.index >> 8);
}

} // namespace pyxa
