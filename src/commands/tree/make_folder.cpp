/*
 * Runs MakeFolder. It tries to create the folder; when the system answers that something exists
 * there, it looks at what that is. An existing folder counts as done, and anything else as a
 * failure.
 */
#include "commands/tree/make_folder.h"

#include <optional>
#include <string>
#include <system_error>

#include "commands/opens.h"
#include "io/paths.h"
#include "report/catalogue.h"

namespace quilbor {

void run_make_folder(LineRun& run, const ScriptLine& line) {
  const std::string path = io::native_path(line.container_path);
  const std::error_code error = run.files.make_folder(path);
  if (!error) return report::print_done(run.report, line.container_path, "Folder made");
  // Any error other than file_exists is reported as the system gave it.
  if (error != std::errc::file_exists) return report_error(run, line.container_path, error);
  // What is there, by its name alone: systems differ on a file named with
  // a separator after it.
  std::error_code kind_error;
  const std::optional<platform::FileKind> kind =
      run.files.kind_at(io::without_trailing_separators(path), io::Links::Followed, kind_error);
  if (kind_error) return report_error(run, line.container_path, kind_error);
  // An empty optional, where nothing was found, also fails this test and is reported as not a
  // folder.
  if (kind != platform::FileKind::Directory) {
    return run.report.failure(line.container_path, "something is there that is not a folder");
  }
  report::print_done(run.report, line.container_path, "Folder was there");
}

}  // namespace quilbor
