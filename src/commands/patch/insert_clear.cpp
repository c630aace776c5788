#include "commands/patch/insert_clear.h"

#include <string>

#include "commands/chunked_copy.h"
#include "commands/patch/insert.h"
#include "fileio/file_access.h"

namespace quilbor {

void run_insert_clear(const ScriptLine& line, LineReport& report) {
  platform::File external = open_external_file(line.external_path, report);
  if (!external.is_open()) return;
  const std::uint64_t external_size = external.size_when_opened();
  // Past the external file's end there is nothing to insert, and no slot
  // fits a count that runs backwards.
  if (line.external_offset > external_size || external_size - line.external_offset > line.size) {
    return show_error_box(report, kInputFileTooBig, line.external_path);
  }
  if (line.size >= 0x80000000) {
    return report_failure(report, line.container_path,
                          "slot size " + hex_number(line.size) + " is 2 GiB or more");
  }
  const auto count = static_cast<std::uint32_t>(external_size - line.external_offset);
  platform::File container = open_container(line.container_path, FileAccessKind::Target, report);
  if (!container.is_open()) return;
  const CopyResult cleared =
      fill_in_chunks(container, line.offset, line.size, zero_block(), print_clear_chunk);
  if (cleared.copied != line.size) {
    return report_stopped(report, "clearing " + line.container_path, cleared, line.size);
  }
  finish_insert(line, external, container, count, report);
}

}  // namespace quilbor
