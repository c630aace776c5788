// The copy between two open files, in chunks announced on the console.
#pragma once

#include <cstdint>
#include <string_view>
#include <system_error>

#include "fileio/messages.h"
#include "platform/platform.h"

namespace quilbor {

// The most that one read, write or copy call of a chunked loop moves.
inline constexpr std::uint32_t kChunkSize = 0x1000000;

struct CopyResult {
  std::uint32_t copied = 0;
  // Empty when the copy was made in full, or when the source ended first.
  std::error_code error;
};

// Moves `count` bytes from the source at `source_position` to the target at
// `target_position`, printing "Insert chunk N" before each pass. It stops
// early when a pass moves nothing: the source ended, or the target took no
// more.
CopyResult copy_in_chunks(platform::File& source, std::uint64_t source_position,
                          platform::File& target, std::uint64_t target_position,
                          std::uint32_t count);

// Reports a copy that stopped before `count` bytes: the line has failed.
void report_short_copy(LineReport& report, std::string_view source_path,
                       std::string_view target_path, const CopyResult& result,
                       std::uint32_t count);

}  // namespace quilbor
