#include "commands/rip/rip_data.h"

#include "commands/container_range.h"
#include "commands/rip/extract.h"
#include "fileio/effects.h"
#include "fileio/messages.h"

namespace quilbor {

void run_rip_data(LineRun& run, const ScriptLine& line) {
  auto [container, size] = open_container_range(run, line, FileAccessKind::RipSource);
  if (!container.is_open()) return;
  const bool output_is_container =
      is_same_file(run, platform::native_path(line.external_path), container);
  if (!extract_range(run, container, line.container_path, line.offset, size, size,
                     line.external_path, output_is_container)) {
    return;
  }
  print_ripped(run);
}

}  // namespace quilbor
