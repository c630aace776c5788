#include "commands/rip/rip_data.h"

#include "commands/container_range.h"
#include "commands/rip/extract.h"

namespace quilbor {

void run_rip_data(const ScriptLine& line, LineReport& report) {
  auto [container, size] = open_container_range(line, FileAccessKind::RipSource, report);
  if (!container.is_open()) return;
  const bool output_is_container =
      platform::is_same_file(platform::native_path(line.external_path), container);
  if (!extract_range(container, line.container_path, line.offset, size, size, line.external_path,
                     output_is_container, report)) {
    return;
  }
  print_ripped();
}

}  // namespace quilbor
