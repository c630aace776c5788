#include "commands/rip/rip_data.h"

#include "commands/container_range.h"
#include "commands/rip/extract.h"
#include "fileio/file_access.h"

namespace quilbor {

void run_rip_data(const ScriptLine& line, LineReport& report) {
  platform::File container = open_container(line.container_path, FileAccessKind::RipSource, report);
  if (!container.is_open()) return;
  const ContainerRange range =
      limit_to_container(line.offset, line.size, container.size_when_opened());
  if (!range.refusal.empty()) return report_failure(report, line.container_path, range.refusal);
  if (!extract_range(container, line.container_path, line.offset, range.size, range.size,
                     line.external_path, report)) {
    return;
  }
  print_ripped();
}

}  // namespace quilbor
