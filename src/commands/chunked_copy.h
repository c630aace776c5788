// The copies and fills of the commands, in chunks of at most
// io::kChunkSize, each announced on the console where the command says so,
// and how a copy or fill that stopped is reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "commands/line_run.h"
#include "io/copy.h"
#include "io/files.h"

namespace quilbor {

// A fill is written from a block of this size, small enough to stay in the
// processor's cache while the system copies it out again and again.
inline constexpr std::uint32_t kFillBlockSize = 0x40000;

// A copy whose progress is watched at a terminal moves at most this much
// at a time, so that the line shown moves a few times a second even where
// a chunk would take longer.
inline constexpr std::uint32_t kWatchedPassSize = 0x40000;

using ChunkAnnouncer = void (*)(report::Reporter& report, std::uint64_t chunk_number);

// The line's copy, each chunk announced by `announce` where one is given,
// and its progress shown where the run shows it; `options` says how it
// meets its files. A request to stop the run stops it between two passes.
io::CopyResult copy_in_chunks(LineRun& run, io::OpenFile& source, std::uint64_t source_position,
                              io::OpenFile& target, std::uint64_t target_position,
                              std::uint64_t count, ChunkAnnouncer announce,
                              io::CopyOptions options = {});

// Writes `count` bytes at `position` of the target, repeating `block` (of
// at most kFillBlockSize bytes); announces each chunk of io::kChunkSize when
// `announce` is given. A request to stop the run stops it between two
// blocks.
io::CopyResult fill_in_chunks(LineRun& run, io::OpenFile& target, std::uint64_t position,
                              std::uint64_t count, std::span<const std::byte> block,
                              ChunkAnnouncer announce);

// kFillBlockSize zero bytes, never written. They lie in memory that the
// system zeroes when it is first touched, so they cost nothing at start-up.
std::span<const std::byte> zero_block();

// "copying e.bin into c.bin", for report_stopped.
std::string copying(std::string_view source_path, std::string_view target_path);

// Reports a copy or fill into `target` that stopped before `count` bytes:
// the line has failed, and left the target partly written. `what` says what
// was being done: "clearing c.bin". A failure told already below the line
// is not told again.
void report_stopped(LineRun& run, std::string_view what, std::string_view target,
                    const io::CopyResult& result, std::uint64_t count);

}  // namespace quilbor
