// SPDX-License-Identifier: MIT
// The ports the sequences of ops read: board status and the chip's address pins. Their reads
// are ReadMicroPort (chip_transfers.h), which says when a read failed.
#pragma once

#include <cstdint>
#include <optional>

namespace opsdetail {

inline constexpr int kStatusPort = 0;
inline constexpr int kAddressPort = 3;

} // namespace opsdetail
