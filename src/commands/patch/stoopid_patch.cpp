#include "commands/patch/stoopid_patch.h"

#include <algorithm>
#include <string>

#include "commands/chunked_copy.h"
#include "commands/container_range.h"
#include "report/catalogue.h"
#include "report/numbers.h"

namespace quilbor {
namespace {

// The external file is mapped a window at a time, each unmapped before the
// next, so that memory stays small whatever the range, and a 32-bit process
// reads files larger than its address space. Larger windows patch no
// faster, and take more memory.
constexpr std::uint32_t kMapWindowSize = 0x100000;

io::Window map_next_window(LineRun& run, const io::OpenFile& external, std::uint64_t position,
                           std::uint64_t remaining, std::error_code& error) {
  const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kMapWindowSize));
  return run.files.map_window(external, position, length, error);
}

void show_not_enough_memory(LineRun& run, std::string_view reason) {
  run.report.message(report::kNotEnoughVirtualMemory, report::kErrorCaption, reason);
}

}  // namespace

void run_stoopid_patch(LineRun& run, const ScriptLine& line) {
  io::OpenFile external = open_external_file(run, line.external_path);
  if (!external.is_open()) return;
  const std::uint64_t external_size = external.size_when_opened();
  // No system maps an empty file: that, too, shows this box.
  if (external_size == 0) return show_not_enough_memory(run, line.external_path + " is empty");
  if (line.external_offset > external_size || line.size > external_size - line.external_offset) {
    return run.report.failure(
        line.external_path,
        "external offset " + report::hex_number(line.external_offset) + " and size " +
            report::hex_number(line.size) + " run past its end at " +
            report::hex_number(external_size) +
            decimal_hints(line, {LineNumber::ExternalOffset, LineNumber::Size}));
  }
  if (const std::string beyond = beyond_largest_offset(line.offset, line.size); !beyond.empty()) {
    return run.report.failure(line.container_path, beyond);
  }
  // The first window is mapped before the container is touched, so that a
  // file that cannot be mapped leaves it as it was.
  std::error_code error;
  io::Window window = map_next_window(run, external, line.external_offset, line.size, error);
  if (error) return show_not_enough_memory(run, error.message());
  io::OpenFile container =
      open_container(run, line.container_path, io::FileAccessKind::TargetOrCreate);
  if (!container.is_open()) return;
  run.report.begin_work(line.size);
  std::uint64_t done = 0;
  while (done < line.size) {
    platform::IoResult written = run.files.write_window(container, line.offset + done, window);
    done += written.bytes;
    run.report.advance(written.bytes);
    if (!written.error && done < line.size) written.error = io::stop_requested();
    if (written.error) {
      return report_stopped(run, copying(line.external_path, line.container_path),
                            line.container_path, {done, written.error}, line.size);
    }
    window = {};
    if (done == line.size) break;
    window = map_next_window(run, external, line.external_offset + done, line.size - done, error);
    if (error) return show_not_enough_memory(run, error.message());
  }
  // The line's last word either way.
  static_cast<void>(close_written(run, container, line.container_path));
}

}  // namespace quilbor
