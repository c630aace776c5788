#include "commands/rip/extract.h"

#include <string>

#include "commands/chunked_copy.h"
#include "fileio/file_access.h"

namespace quilbor {

bool extract_range(platform::File& container, std::string_view container_path,
                   std::uint64_t position, std::uint32_t available, std::uint32_t length,
                   std::string_view output_path, bool output_is_container, LineReport& report) {
  std::error_code error;
  platform::File output =
      open_file(platform::native_path(output_path), FileAccessKind::RipOutput, error);
  if (error) {
    report_failure(report, output_path, error.message());
    return false;
  }
  const CopyResult copied = copy_in_chunks(container, position, output, 0, available,
                                           {.overlapping = output_is_container});
  // The output ends up as a file emptied and then written would: what was
  // there before goes, and bytes the container does not hold are zeros.
  if (output.size_when_opened() > copied.copied) error = platform::resize(output, copied.copied);
  // Bytes the container held when it was opened and no longer gave are a
  // failed rip, not zeros.
  if (copied.copied != available) {
    report_stopped(report, copying(container_path, output_path), copied, available);
    return false;
  }
  if (!error && copied.copied != length) error = platform::resize(output, length);
  if (error) {
    report_failure(report, output_path, error.message());
    return false;
  }
  return close_written(output, output_path, report);
}

}  // namespace quilbor
