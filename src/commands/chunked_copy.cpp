#include "commands/chunked_copy.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "fileio/effects.h"
#include "fileio/messages.h"

namespace quilbor {
namespace {

// One pass through our own buffer, for files the system will not copy
// between by itself.
platform::IoResult copy_through(LineRun& run, std::span<std::byte> buffer, OpenFile& source,
                                std::uint64_t source_position, OpenFile& target,
                                std::uint64_t target_position) {
  const platform::IoResult got = read(run, source, source_position, buffer);
  if (got.error || got.bytes == 0) return {0, got.error};
  return write(run, target, target_position, buffer.first(got.bytes));
}

}  // namespace

CopyResult copy_in_chunks(LineRun& run, OpenFile& source, std::uint64_t source_position,
                          OpenFile& target, std::uint64_t target_position, std::uint64_t count,
                          CopyOptions options) {
  const auto buffer_size = static_cast<std::size_t>(std::min<std::uint64_t>(count, kChunkSize));
  std::unique_ptr<std::byte[]> buffer;
  if (options.overlapping) buffer = std::make_unique_for_overwrite<std::byte[]>(buffer_size);
  std::uint64_t done = 0;
  for (std::uint64_t chunk_number = 0; done < count; ++chunk_number) {
    if (options.announce != nullptr) options.announce(run, chunk_number);
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, kChunkSize));
    platform::IoResult moved;
    if (!buffer) {
      moved = copy(run, source, source_position + done, target, target_position + done, length);
      if (moved.error == std::errc::operation_not_supported) {
        buffer = std::make_unique_for_overwrite<std::byte[]>(buffer_size);
      }
    }
    if (buffer) {
      moved = copy_through(run, std::span(buffer.get(), length), source, source_position + done,
                           target, target_position + done);
    }
    done += moved.bytes;
    if (moved.error || moved.bytes == 0) return {done, moved.error};
  }
  return {count, {}};
}

CopyResult fill_in_chunks(LineRun& run, OpenFile& target, std::uint64_t position,
                          std::uint64_t count, std::span<const std::byte> block,
                          ChunkAnnouncer announce) {
  std::uint64_t done = 0;
  for (std::uint64_t chunk_number = 0; done < count; ++chunk_number) {
    if (announce != nullptr) announce(run, chunk_number);
    const std::uint64_t chunk_end = done + std::min<std::uint64_t>(count - done, kChunkSize);
    while (done < chunk_end) {
      const auto length =
          static_cast<std::size_t>(std::min<std::uint64_t>(chunk_end - done, block.size()));
      const platform::IoResult written = write(run, target, position + done, block.first(length));
      done += written.bytes;
      if (written.error) return {done, written.error};
    }
  }
  return {count, {}};
}

std::span<const std::byte> zero_block() {
  // Not const: zeros in writable static memory take no room in the program
  // file, and the system makes their pages on first touch.
  static std::array<std::byte, kFillBlockSize> zeros{};
  return zeros;
}

std::string copying(std::string_view source_path, std::string_view target_path) {
  std::string what = "copying ";
  what.append(source_path).append(" into ").append(target_path);
  return what;
}

void report_stopped(LineRun& run, std::string_view what, const CopyResult& result,
                    std::uint64_t count) {
  std::string why = result.error ? result.error.message() : std::string("the source ended");
  why += " after " + std::to_string(result.copied) + " of " + std::to_string(count) + " bytes";
  report_failure(run, what, why);
}

}  // namespace quilbor
