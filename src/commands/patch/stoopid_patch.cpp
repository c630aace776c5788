#include "commands/patch/stoopid_patch.h"

#include <string>

#include "commands/chunked_copy.h"
#include "fileio/file_access.h"

namespace quilbor {

void run_stoopid_patch(const ScriptLine& line, LineReport& report) {
  platform::File external = open_external_file(line.external_path, report);
  if (!external.is_open()) return;
  std::error_code error;
  // An empty file cannot be mapped: that, too, shows this box.
  const platform::MappedFile view = platform::map_read_only(external, error);
  if (error) return show_error_box(report, kNotEnoughVirtualMemory, kErrorCaption);
  const std::span<const std::byte> data = view.bytes();
  if (std::uint64_t{line.external_offset} + line.size > data.size()) {
    return report_failure(report, line.external_path,
                          "external offset " + hex_number(line.external_offset) + " and size " +
                              hex_number(line.size) + " run past its end at " +
                              hex_number(data.size()));
  }
  platform::File container =
      open_container(line.container_path, FileAccessKind::TargetOrCreate, report);
  if (!container.is_open()) return;
  const platform::IoResult written =
      platform::write(container, line.offset, data.subspan(line.external_offset, line.size));
  if (written.error) {
    return report_stopped(report, copying(line.external_path, line.container_path),
                          {static_cast<std::uint32_t>(written.bytes), written.error}, line.size);
  }
  close_written(container, line.container_path, report);
}

}  // namespace quilbor
