/*
 * Copies a count of bytes between two open files in passes, through a Files so that any Disk can
 * stand behind the calls. Each pass first tries the system's own copy. When that reports
 * operation_not_supported, a buffer is made, and that pass and every later one go through it.
 * Progress is grouped into chunks of kChunkSize for the announce callback. When keep_holes is set,
 * holes in the source become zeroed ranges of the target and are never read.
 */
#include "io/copy.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>

namespace quilbor::io {
namespace {

// One pass through our own buffer, for files the system will not copy
// between by itself.
platform::IoResult copy_through(Files& files, std::span<std::byte> buffer, OpenFile& source,
                                std::uint64_t source_position, OpenFile& target,
                                std::uint64_t target_position) {
  const platform::IoResult got = files.read(source, source_position, buffer);
  if (got.error || got.bytes == 0) return {0, got.error};
  return files.write(target, target_position, buffer.first(got.bytes));
}

}  // namespace

CopyResult copy_in_chunks(Files& files, OpenFile& source, std::uint64_t source_position,
                          OpenFile& target, std::uint64_t target_position, std::uint64_t count,
                          const CopyOptions& options) {
  const auto buffer_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(count, options.pass_size));
  std::unique_ptr<std::byte[]> buffer;
  // Overlapping source and target never use the system copy: each pass is read in full before any
  // of it is written.
  if (options.overlapping) buffer = std::make_unique_for_overwrite<std::byte[]>(buffer_size);
  std::uint64_t done = 0;
  std::uint64_t next_chunk = 0;
  for (std::uint64_t chunk_number = 0; done < count;) {
    // The stop check comes only after at least one pass, so a copy that starts always moves some
    // bytes first.
    if (options.stops_on_request && done > 0) {
      if (const std::error_code stop = stop_requested()) return {done, stop};
    }
    if (done >= next_chunk) {
      if (options.announce) options.announce(chunk_number);
      ++chunk_number;
      next_chunk = done + kChunkSize;
    }
    auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(count - done, options.pass_size));
    platform::IoResult moved;
    if (options.keep_holes) {
      const std::uint64_t from = source_position + done;
      // `data` is the first data of the source in [from, from+length). If it begins after `from`,
      // the bytes before it are a hole.
      const platform::Extent data = files.next_data(source, from, from + length, moved.error);
      if (moved.error) return {done, moved.error};
      if (data.begin > from) {
        // A pass of its own for the hole: the target's bytes there become
        // zeros, and nothing is read.
        length = static_cast<std::size_t>(data.begin - from);
        moved.error = files.zero_range(target, target_position + done, length);
        if (moved.error) return {done, moved.error};
        done += length;
        if (options.advanced) options.advanced(length);
        continue;
      }
      // The pass is trimmed to the end of that data, so the next pass asks next_data again about
      // what follows.
      length = static_cast<std::size_t>(data.end - from);
    }
    if (!buffer) {
      moved = files.copy(source, source_position + done, target, target_position + done, length);
      // The same pass is then retried through the buffer in this iteration, so nothing is skipped.
      if (moved.error == std::errc::operation_not_supported) {
        buffer = std::make_unique_for_overwrite<std::byte[]>(buffer_size);
      }
    }
    if (buffer) {
      moved = copy_through(files, std::span(buffer.get(), length), source, source_position + done,
                           target, target_position + done);
    }
    done += moved.bytes;
    if (options.advanced && moved.bytes > 0) options.advanced(moved.bytes);
    // A pass that moves nothing ends the copy. When the source has simply ended, the error is
    // empty and `done` tells how far it got.
    if (moved.error || moved.bytes == 0) return {done, moved.error};
    // A pass that moved less than it was given ends its chunk.
    if (moved.bytes < length) next_chunk = done;
  }
  return {count, {}};
}

std::error_code stop_requested() { return platform::stop_requested(); }

}  // namespace quilbor::io
