#include "commands/patch/copy_within.h"

#include <algorithm>
#include <memory>
#include <string>

#include "commands/chunked_copy.h"
#include "commands/container_range.h"
#include "report/catalogue.h"
#include "report/numbers.h"

namespace quilbor {
namespace {

// A copy within a file moves this much a pass: a pass that goes through our
// buffer costs the run that much memory, and larger ones gain no speed.
constexpr std::uint32_t kMovePassSize = 0x100000;

// A copy that overlaps its source in the same file, a pass at a time: from
// the end back where it goes behind its source, from the start where it
// goes before it, so that no pass reads bytes an earlier one wrote.
io::CopyResult move_in_passes(LineRun& run, io::OpenFile& bytes, io::OpenFile& container,
                              std::uint64_t from, std::uint64_t to, std::uint64_t count) {
  const std::uint32_t pass_size =
      run.report.shows_progress_in_place() ? kWatchedPassSize : kMovePassSize;
  const auto buffer_size = static_cast<std::size_t>(std::min<std::uint64_t>(count, pass_size));
  const auto buffer = std::make_unique_for_overwrite<std::byte[]>(buffer_size);
  const bool backwards = to > from;
  std::uint64_t done = 0;
  while (done < count) {
    if (done > 0) {
      if (const std::error_code stop = io::stop_requested()) return {done, stop};
    }
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(count - done, buffer_size));
    const std::uint64_t at = backwards ? count - done - length : done;
    const platform::IoResult moved =
        run.files.move(bytes, container, from + at, to + at, std::span(buffer.get(), length));
    if (moved.error) return {done, moved.error};
    if (moved.bytes != length) return {done, std::make_error_code(std::errc::io_error)};
    done += length;
    run.report.advance(length);
  }
  return {count, {}};
}

}  // namespace

void run_copy_within(LineRun& run, const ScriptLine& line) {
  io::OpenFile container = open_container(run, line.container_path, io::FileAccessKind::Target);
  if (!container.is_open()) return;
  const std::uint64_t size = container.size_when_opened();
  const std::uint64_t from = line.external_offset;
  if (from > size || (line.size != kAllBits && line.size > size - from)) {
    return run.report.failure(
        line.container_path,
        "source offset " + report::hex_number(from) +
            (line.size == kAllBits ? std::string() : " and size " + report::hex_number(line.size)) +
            " run past its end at " + report::hex_number(size) +
            decimal_hints(line, {LineNumber::ExternalOffset, LineNumber::Size}));
  }
  const std::uint64_t count = line.size == kAllBits ? size - from : line.size;
  if (const std::string beyond = beyond_largest_offset(line.offset, count); !beyond.empty()) {
    return run.report.failure(line.container_path, beyond);
  }
  io::OpenFile bytes = open_container_bytes(run, line.container_path);
  if (!bytes.is_open()) return;
  run.report.begin_work(count);
  const bool overlapping = line.offset < from + count && from < line.offset + count;
  const io::CopyResult result =
      overlapping ? move_in_passes(run, bytes, container, from, line.offset, count)
                  : copy_in_chunks(run, bytes, from, container, line.offset, count, nullptr,
                                   {.pass_size = kMovePassSize});
  if (result.copied != count) {
    return report_stopped(run, "copying within " + line.container_path, line.container_path, result,
                          count);
  }
  if (close_written(run, container, line.container_path) == Step::Failed) return;
  report::print_done(run.report, line.container_path, "Copied within");
}

}  // namespace quilbor
