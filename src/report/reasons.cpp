/*
 * Turns an error from opening a path into a message the user can act on, adding the current folder
 * when a relative path names nothing.
 */
#include "report/reasons.h"

#include <filesystem>

#include "platform/platform.h"

namespace quilbor::report {

std::string not_opened_reason(std::string_view path, std::error_code error) {
  std::string reason = error.message();
  if (error != std::errc::no_such_file_or_directory ||
      !std::filesystem::path(platform::native_path(path)).is_relative()) {
    return reason;
  }
  std::error_code unknown;
  const std::string folder = platform::current_folder(unknown);
  // Without the folder, the bare reason is returned.
  if (unknown) return reason;
  return reason + "; paths are relative to the current folder, " + folder;
}

}  // namespace quilbor::report
