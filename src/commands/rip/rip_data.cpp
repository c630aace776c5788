/*
 * Runs RIPDATA. It asks whether the output path names the container itself, so that extract_range
 * can copy with overlap, and prints the ripped line only when the extract is Done.
 */
#include "commands/rip/rip_data.h"

#include "commands/container_range.h"
#include "commands/rip/extract.h"
#include "report/catalogue.h"

namespace quilbor {

void run_rip_data(LineRun& run, const ScriptLine& line) {
  auto [container, size] = open_container_range(run, line, io::FileAccessKind::RipSource);
  if (!container.is_open()) return;
  const bool output_is_container =
      run.files.is_same_file(io::native_path(line.external_path), container);
  run.report.begin_work(size);
  // Here size serves as both the bytes available and the output length.
  if (extract_range(run, container, line.container_path, line.offset, size, size,
                    line.external_path, output_is_container) == Step::Failed) {
    return;
  }
  report::print_ripped(run.report);
}

}  // namespace quilbor
