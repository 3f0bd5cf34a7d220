// SPDX-License-Identifier: MIT
// Port reads that say when they failed, for the read-modify-write sequences of ops.
#pragma once

#include <cstdint>
#include <optional>

namespace opsdetail {

inline constexpr int kStatusPort = 0;
inline constexpr int kAddressPort = 3;

// The library leaves the byte alone when a port read fails; an absent value says so, so that
// nothing is ever written to a port from a byte nobody read.
std::optional<std::uint8_t> ReadPort(int port);

} // namespace opsdetail
