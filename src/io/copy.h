// The one copy of Quilbor's: the system copies where it can, and where it
// cannot, the bytes go through a buffer of ours, made when first needed.
#pragma once

#include <cstdint>
#include <functional>
#include <system_error>

#include "io/files.h"

namespace quilbor::io {

// The most that one read, write or copy call of a chunked loop moves.
inline constexpr std::uint32_t kChunkSize = 0x1000000;

struct CopyResult {
  std::uint64_t copied = 0;
  // Empty when the copy was made in full, or when the source ended first.
  std::error_code error;
};

struct CopyOptions {
  // Called before each chunk, with the chunk's number from 0. A chunk is
  // kChunkSize bytes, in one pass or in several of `pass_size`; a pass that
  // moves less than it was given ends its chunk.
  std::function<void(std::uint64_t chunk_number)> announce = nullptr;
  // Called after each pass that moved bytes, with how many.
  std::function<void(std::uint64_t bytes)> advanced = nullptr;
  // The most that one pass moves: less than a chunk where a pass must take
  // less time than a chunk may.
  std::uint32_t pass_size = kChunkSize;
  // Between two passes, a request to stop the run stops the copy, with the
  // request as its error.
  bool stops_on_request = false;
  // Source and target are one file, the target before the source: each pass
  // goes through our buffer, read before it is written.
  bool overlapping = false;
  // The target gets a hole, where its system keeps holes, for each hole of
  // the source, which is read no more than its data: a rip of a sparse range
  // costs no room for it.
  bool keep_holes = false;
};

// Moves `count` bytes from the source at `source_position` to the target at
// `target_position`, in passes of at most `options.pass_size`. It stops
// early when a pass moves nothing: the source ended, or the target took no
// more.
CopyResult copy_in_chunks(Files& files, OpenFile& source, std::uint64_t source_position,
                          OpenFile& target, std::uint64_t target_position, std::uint64_t count,
                          const CopyOptions& options);

// The user's request to stop the run, where one came: the error with which
// a copy, a fill or a check stops at its next safe point, between two
// writes.
std::error_code stop_requested();

}  // namespace quilbor::io
