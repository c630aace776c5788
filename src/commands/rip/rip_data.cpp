#include "commands/rip/rip_data.h"

#include "commands/container_range.h"
#include "commands/rip/extract.h"

namespace quilbor {

void run_rip_data(const ScriptLine& line, LineReport& report) {
  auto [container, size] = open_container_range(line, FileAccessKind::RipSource, report);
  if (!container.is_open()) return;
  if (!extract_range(container, line.container_path, line.offset, size, size, line.external_path,
                     report)) {
    return;
  }
  print_ripped();
}

}  // namespace quilbor
