/*
 * Runs RemoveFolder. It refuses a path whose last name is . or .., then asks the system to remove
 * the folder and reports any error it gives.
 */
#include "commands/tree/remove_folder.h"

#include <string>
#include <system_error>

#include "commands/opens.h"
#include "io/paths.h"
#include "report/catalogue.h"

namespace quilbor {

void run_remove_folder(LineRun& run, const ScriptLine& line) {
  const std::string path = io::native_path(line.container_path);
  // Systems differ on which folder these would name, if any.
  const std::string last = io::last_name(path);
  if (last == "." || last == "..") {
    return run.report.failure(line.container_path,
                              "names a folder by . or ..; name the folder by its own name");
  }
  // No kind check comes first; the system's own error is the report.
  if (const std::error_code error = run.files.remove_folder(path)) {
    return report_error(run, line.container_path, error);
  }
  report::print_done(run.report, line.container_path, "Folder removed");
}

}  // namespace quilbor
