#include "commands/patch/insert.h"

#include <algorithm>
#include <cstdint>

#include "commands/patch/chunked_copy.h"
#include "fileio/file_access.h"
#include "platform/platform.h"

namespace quilbor {

void run_insert(const ScriptLine& line, LineReport& report) {
  std::error_code error;
  platform::File external =
      open_file(platform::native_path(line.external_path), FileAccessKind::Source, error);
  if (error) return report_failure(report, line.external_path, error.message());
  const std::uint64_t external_size = external.size_when_opened();
  if (line.external_offset > external_size) {
    return report_failure(report, line.external_path,
                          "external offset " + hex_number(line.external_offset) +
                              " lies past its end at " + hex_number(external_size));
  }
  const auto count = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(line.size, external_size - line.external_offset));

  platform::File container =
      open_file(platform::native_path(line.container_path), FileAccessKind::Target, error);
  if (error) return show_error_box(report, kFileNotExist, line.container_path);
  const CopyResult result =
      copy_in_chunks(external, line.external_offset, container, line.offset, count);
  if (result.copied != count) {
    return report_short_copy(report, line.external_path, line.container_path, result, count);
  }
  if ((error = platform::close(container))) {
    return report_failure(report, line.container_path, error.message());
  }
  print_inserted(line.container_path, line.external_path);
}

}  // namespace quilbor
