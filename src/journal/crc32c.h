// CRC-32C (Castagnoli), the checksum of the journal's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quilbor::journal {

// The checksum of `bytes` following those that gave `crc`: start from 0.
std::uint32_t crc32c(std::uint32_t crc, std::span<const std::byte> bytes);

// The same from tables alone, as processors without an instruction for it
// take it.
std::uint32_t crc32c_from_tables(std::uint32_t crc, std::span<const std::byte> bytes);

}  // namespace quilbor::journal
