/*
 * Runs SetLength. It checks the new length against the largest offset, opens the container,
 * refuses anything but a regular file (following links), then resizes and closes it, printing the
 * result only after a successful close.
 */
#include "commands/patch/set_length.h"

#include <optional>
#include <string>

#include "commands/container_range.h"
#include "report/catalogue.h"

namespace quilbor {

void run_set_length(LineRun& run, const ScriptLine& line) {
  // The range is checked from 0, so the new length itself is the end that must stay within bounds.
  if (const std::string beyond = beyond_largest_offset(0, line.size); !beyond.empty()) {
    return run.report.failure(line.container_path, beyond);
  }
  io::OpenFile container = open_container(run, line.container_path, io::FileAccessKind::Target);
  if (!container.is_open()) return;
  // A device has the length it has.
  std::error_code error;
  const std::optional<platform::FileKind> kind =
      run.files.kind_at(io::native_path(line.container_path), io::Links::Followed, error);
  if (error) return report_error(run, line.container_path, error);
  // An empty optional, where nothing was found, also differs from Regular, so it is refused here
  // too.
  if (kind != platform::FileKind::Regular) {
    return run.report.failure(line.container_path, "not a regular file; its length stays");
  }
  if ((error = run.files.resize(container, line.size))) {
    return report_error(run, line.container_path, error);
  }
  if (close_written(run, container, line.container_path) == Step::Failed) return;
  report::print_done(run.report, line.container_path, "Length set");
}

}  // namespace quilbor
