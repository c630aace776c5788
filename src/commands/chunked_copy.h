// The copies and fills of the commands, in chunks of at most kChunkSize,
// each announced on the console where the command says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "fileio/file_access.h"
#include "fileio/line_run.h"

namespace quilbor {

// The most that one read, write or copy call of a chunked loop moves.
inline constexpr std::uint32_t kChunkSize = 0x1000000;

// A fill is written from a block of this size, small enough to stay in the
// processor's cache while the system copies it out again and again: from a
// block of kChunkSize, a long fill takes more than twice as long.
inline constexpr std::uint32_t kFillBlockSize = 0x40000;

struct CopyResult {
  std::uint64_t copied = 0;
  // Empty when the copy was made in full, or when the source ended first.
  std::error_code error;
};

using ChunkAnnouncer = void (*)(LineRun& run, std::uint64_t chunk_number);

struct CopyOptions {
  // Called before each pass, with the pass's number from 0; none when null.
  ChunkAnnouncer announce = nullptr;
  // Source and target are one file, the target before the source: each pass
  // goes through our buffer, read before it is written.
  bool overlapping = false;
};

// Moves `count` bytes from the source at `source_position` to the target at
// `target_position`. It stops early when a pass moves nothing: the source
// ended, or the target took no more.
CopyResult copy_in_chunks(LineRun& run, OpenFile& source, std::uint64_t source_position,
                          OpenFile& target, std::uint64_t target_position, std::uint64_t count,
                          CopyOptions options);

// Writes `count` bytes at `position` of the target, repeating `block` (of
// at most kFillBlockSize bytes); announces each chunk of kChunkSize when
// `announce` is given.
CopyResult fill_in_chunks(LineRun& run, OpenFile& target, std::uint64_t position,
                          std::uint64_t count, std::span<const std::byte> block,
                          ChunkAnnouncer announce);

// kFillBlockSize zero bytes, never written. They lie in memory that the
// system zeroes when it is first touched, so they cost nothing at start-up.
std::span<const std::byte> zero_block();

// "copying e.bin into c.bin", for report_stopped.
std::string copying(std::string_view source_path, std::string_view target_path);

// Reports a copy or fill that stopped before `count` bytes: the line has
// failed. `what` says what was being done: "clearing c.bin".
void report_stopped(LineRun& run, std::string_view what, const CopyResult& result,
                    std::uint64_t count);

}  // namespace quilbor
