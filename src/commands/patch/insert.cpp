#include "commands/patch/insert.h"

#include <algorithm>
#include <string>

#include "commands/chunked_copy.h"
#include "fileio/file_access.h"

namespace quilbor {

void run_insert(const ScriptLine& line, LineReport& report) {
  platform::File external = open_external_file(line.external_path, report);
  if (!external.is_open()) return;
  const std::uint64_t external_size = external.size_when_opened();
  if (line.external_offset > external_size) {
    return report_failure(report, line.external_path,
                          "external offset " + hex_number(line.external_offset) +
                              " lies past its end at " + hex_number(external_size));
  }
  const auto count = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(line.size, external_size - line.external_offset));
  platform::File container = open_container(line.container_path, FileAccessKind::Target, report);
  if (!container.is_open()) return;
  finish_insert(line, external, container, count, report);
}

void finish_insert(const ScriptLine& line, platform::File& external, platform::File& container,
                   std::uint32_t count, LineReport& report) {
  const CopyResult result = copy_in_chunks(external, line.external_offset, container, line.offset,
                                           count, {.announce = print_insert_chunk});
  if (result.copied != count) {
    return report_stopped(report, copying(line.external_path, line.container_path), result, count);
  }
  if (!close_written(container, line.container_path, report)) return;
  print_inserted(line.container_path, line.external_path);
}

}  // namespace quilbor
