/*
 * Wraps io::copy_in_chunks with this run's reporter hooks, writes fills by repeating one block
 * chunk by chunk, and words the failure of either when it stops short. Both the copy and the fill
 * give an io::CopyResult. Callers compare its `copied` with the count they asked for, and on a
 * shortfall report_stopped says why and marks the target partly written.
 */
#include "commands/chunked_copy.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "report/numbers.h"

namespace quilbor {

io::CopyResult copy_in_chunks(LineRun& run, io::OpenFile& source, std::uint64_t source_position,
                              io::OpenFile& target, std::uint64_t target_position,
                              std::uint64_t count, ChunkAnnouncer announce,
                              io::CopyOptions options) {
  if (announce != nullptr) {
    // The announcer is a plain function pointer with no room for the run, so this lambda binds it
    // to this run's reporter. It holds `run` by reference, which lasts for the call below.
    options.announce = [&run, announce](std::uint64_t chunk) { announce(run.report, chunk); };
  }
  if (run.report.shows_progress()) {
    options.advanced = [&run](std::uint64_t bytes) { run.report.advance(bytes); };
  }
  // This replaces any pass size the caller set in `options`, so a copy watched at a terminal
  // always moves at most kWatchedPassSize a pass.
  if (run.report.shows_progress_in_place()) options.pass_size = kWatchedPassSize;
  options.stops_on_request = true;
  return io::copy_in_chunks(run.files, source, source_position, target, target_position, count,
                            options);
}

io::CopyResult fill_in_chunks(LineRun& run, io::OpenFile& target, std::uint64_t position,
                              std::uint64_t count, std::span<const std::byte> block,
                              ChunkAnnouncer announce) {
  std::uint64_t done = 0;
  // Each outer turn is one chunk of at most io::kChunkSize, announced once, and the inner writes
  // of at most block.size() fill it. A count of two and a half chunks gives chunks 0, 1 and 2, the
  // last one half full.
  for (std::uint64_t chunk_number = 0; done < count; ++chunk_number) {
    if (announce != nullptr) announce(run.report, chunk_number);
    const std::uint64_t chunk_end = done + std::min<std::uint64_t>(count - done, io::kChunkSize);
    while (done < chunk_end) {
      // No stop check comes before the first write, so a request only cuts a fill between two
      // blocks.
      if (done > 0) {
        if (const std::error_code stop = io::stop_requested()) return {done, stop};
      }
      const auto length =
          static_cast<std::size_t>(std::min<std::uint64_t>(chunk_end - done, block.size()));
      const platform::IoResult written =
          run.files.write(target, position + done, block.first(length));
      // `done` and the progress grow by what was really written, even when the write failed, so
      // the result says how far the target got.
      done += written.bytes;
      run.report.advance(written.bytes);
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

void report_stopped(LineRun& run, std::string_view what, std::string_view target,
                    const io::CopyResult& result, std::uint64_t count) {
  // io::Reported::failure was told below the line and is not told again, but the target is still
  // marked partly written. An empty error means the source ran out before `count`.
  if (result.error != io::Reported::failure) {
    std::string why = result.error ? result.error.message() : std::string("the source ended");
    why += " after " + report::hex_number(result.copied) + " of " + report::hex_number(count) +
           " bytes";
    run.report.failure(what, why);
  }
  run.report.left_partly_written(target);
}

}  // namespace quilbor
