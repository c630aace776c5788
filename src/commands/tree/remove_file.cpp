/*
 * Runs RemoveFile. It looks at the entry without following links, refuses anything but a regular
 * file, and then removes it. A file that the removal reports as having other names is refused with
 * its own message, and the file stays.
 */
#include "commands/tree/remove_file.h"

#include <optional>
#include <string>
#include <system_error>

#include "commands/opens.h"
#include "report/catalogue.h"

namespace quilbor {

void run_remove_file(LineRun& run, const ScriptLine& line) {
  const std::string path = io::native_path(line.container_path);
  std::error_code error;
  const std::optional<platform::FileKind> kind =
      run.files.kind_at(path, io::Links::AsThemselves, error);
  // kind_at can report nothing there as an empty optional with no error. Turning that into
  // no_such_file_or_directory gives it the usual error report, and it also guarantees kind holds a
  // value where it is dereferenced below.
  if (!error && !kind) error = std::make_error_code(std::errc::no_such_file_or_directory);
  if (error) return report_error(run, line.container_path, error);
  // Because links are not followed, a link is judged by its own kind, never by its target's.
  if (kind != platform::FileKind::Regular) {
    return run.report.failure(line.container_path,
                              *kind == platform::FileKind::Directory
                                  ? "a folder, not a file; RemoveFolder removes an empty one"
                                  : "not a regular file; only a regular file is removed");
  }
  // too_many_links is tested before the general error report, so that this case gets its own
  // message.
  if ((error = run.files.remove_file(path)) == std::errc::too_many_links) {
    return run.report.failure(line.container_path,
                              "has other names (hard links), which would keep it and what the run "
                              "changed in it; only a file of one name is removed");
  }
  if (error) return report_error(run, line.container_path, error);
  report::print_done(run.report, line.container_path, "Removed");
}

}  // namespace quilbor
