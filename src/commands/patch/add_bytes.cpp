/*
 * Runs AddBytes: checks both ranges, then reads the external file and the container's own bytes in
 * passes and has run.files.add_bytes write their bytewise sums into the container. Three opens
 * happen in order: the external file as Source, the container as Target, then the container again
 * as TargetBytes to read its current bytes. Each range is checked before the next open, so a bad
 * range fails before anything is written.
 */
#include "commands/patch/add_bytes.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "commands/chunked_copy.h"
#include "commands/container_range.h"
#include "report/catalogue.h"
#include "report/numbers.h"

namespace quilbor {
namespace {

// Each pass reads as much of both files into buffers of its own: large
// enough that the calls cost little beside the bytes, small enough for
// the processor's cache.
constexpr std::uint32_t kAddPassSize = 0x100000;

// "offset 0x10 and size 0x20 run past its end at 0x18".
std::string past_end(std::string_view what, std::uint64_t offset, std::uint64_t size,
                     std::uint64_t end) {
  return std::string(what) + " " + report::hex_number(offset) + " and size " +
         report::hex_number(size) + " run past its end at " + report::hex_number(end);
}

// Written as size <= end - offset so that offset + size cannot wrap. For offset 0x10, size 0x20
// and end 0x18, it fails because 0x20 > 8.
bool lies_inside(std::uint64_t offset, std::uint64_t size, std::uint64_t end) {
  return offset <= end && size <= end - offset;
}

io::CopyResult add_in_passes(LineRun& run, io::OpenFile& external, io::OpenFile& bytes,
                             io::OpenFile& container, const ScriptLine& line) {
  // One allocation holds both buffers, sums in its first half and addends in its second. A small
  // line allocates only twice its size, and a size of zero runs no pass.
  const auto buffer_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(line.size, kAddPassSize));
  const auto buffers = std::make_unique_for_overwrite<std::byte[]>(2 * buffer_size);
  std::uint64_t done = 0;
  while (done < line.size) {
    // A stop is honoured only between passes, never before the first.
    if (done > 0) {
      if (const std::error_code stop = io::stop_requested()) return {done, stop};
    }
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(line.size - done, buffer_size));
    const std::span<std::byte> sums(buffers.get(), length);
    const std::span<std::byte> addends(buffers.get() + buffer_size, length);
    const platform::IoResult written = run.files.add_bytes(
        bytes, container, line.offset + done, external, line.external_offset + done, sums, addends);
    // On an error `done` stays at the end of the last full pass, which report_stopped then quotes.
    if (written.error) return {done, written.error};
    // A pass that gives no error counts as its full length.
    done += length;
    run.report.advance(length);
  }
  return {done, {}};
}

}  // namespace

void run_add_bytes(LineRun& run, const ScriptLine& line) {
  io::OpenFile external = open_external_file(run, line.external_path);
  if (!external.is_open()) return;
  if (!lies_inside(line.external_offset, line.size, external.size_when_opened())) {
    return run.report.failure(
        line.external_path,
        past_end("external offset", line.external_offset, line.size, external.size_when_opened()) +
            decimal_hints(line, {LineNumber::ExternalOffset, LineNumber::Size}));
  }
  io::OpenFile container = open_container(run, line.container_path, io::FileAccessKind::Target);
  if (!container.is_open()) return;
  if (!lies_inside(line.offset, line.size, container.size_when_opened())) {
    return run.report.failure(
        line.container_path,
        past_end("offset", line.offset, line.size, container.size_when_opened()) +
            decimal_hints(line, {LineNumber::Offset, LineNumber::Size}));
  }
  io::OpenFile bytes = open_container_bytes(run, line.container_path);
  if (!bytes.is_open()) return;
  run.report.begin_work(line.size);
  const io::CopyResult result = add_in_passes(run, external, bytes, container, line);
  // A short result comes from a stop request or an I/O error, and the container is left partly
  // summed.
  if (result.copied != line.size) {
    return report_stopped(run, "adding " + line.external_path + " into " + line.container_path,
                          line.container_path, result, line.size);
  }
  // Only the container was written through, so it alone is closed through close_written, which
  // reports what the system could not keep.
  if (close_written(run, container, line.container_path) == Step::Failed) return;
  report::print_done(run.report, line.container_path, "Bytes added");
}

}  // namespace quilbor
