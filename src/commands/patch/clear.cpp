#include "commands/patch/clear.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "commands/chunked_copy.h"
#include "commands/container_range.h"
#include "fileio/file_access.h"

namespace quilbor {

void run_clear(const ScriptLine& line, LineReport& report) {
  platform::File container = open_container(line.container_path, FileAccessKind::Target, report);
  if (!container.is_open()) return;
  const ContainerRange range =
      limit_to_container(line.offset, line.size, container.size_when_opened());
  if (!range.refusal.empty()) return report_failure(report, line.container_path, range.refusal);

  const std::uint32_t block_size = std::min(range.size, kFillBlockSize);
  const auto block = std::make_unique_for_overwrite<std::byte[]>(block_size);
  std::memset(block.get(), static_cast<int>(line.fill_byte & 0xFF), block_size);
  const CopyResult filled =
      fill_in_chunks(container, line.offset, range.size, {block.get(), block_size}, nullptr);
  if (filled.copied != range.size) {
    return report_stopped(report, "filling " + line.container_path, filled, range.size);
  }
  if (!close_written(container, line.container_path, report)) return;
  print_cleared();
}

}  // namespace quilbor
