#include "commands/rip/extract.h"

#include <string>

#include "commands/chunked_copy.h"

namespace quilbor {

Step extract_range(LineRun& run, io::OpenFile& container, std::string_view container_path,
                   std::uint64_t position, std::uint64_t available, std::uint64_t length,
                   std::string_view output_path, bool output_is_container) {
  std::error_code error;
  io::OpenFile output =
      run.files.open(io::native_path(output_path), io::FileAccessKind::RipOutput, error);
  if (error) {
    report_error(run, output_path, error);
    return Step::Failed;
  }
  const io::CopyResult copied =
      copy_in_chunks(run, container, position, output, 0, available, nullptr,
                     {.overlapping = output_is_container, .keep_holes = true});
  // The output ends up as a file emptied and then written would: what was
  // there before goes, and bytes the container does not hold are zeros.
  if (output.size_when_opened() > copied.copied) error = run.files.resize(output, copied.copied);
  // Bytes the container held when it was opened and no longer gave are a
  // failed rip, not zeros.
  if (copied.copied != available) {
    report_stopped(run, copying(container_path, output_path), output_path, copied, available);
    return Step::Failed;
  }
  if (!error && copied.copied != length) error = run.files.resize(output, length);
  if (error) {
    report_error(run, output_path, error);
    return Step::Failed;
  }
  return close_written(run, output, output_path);
}

}  // namespace quilbor
