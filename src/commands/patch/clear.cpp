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
  auto [container, size] = open_container_range(line, FileAccessKind::Target, report);
  if (!container.is_open()) return;
  const std::uint32_t block_size = std::min(size, kFillBlockSize);
  const auto block = std::make_unique_for_overwrite<std::byte[]>(block_size);
  std::memset(block.get(), static_cast<int>(line.fill_byte & 0xFF), block_size);
  const CopyResult filled =
      fill_in_chunks(container, line.offset, size, {block.get(), block_size}, nullptr);
  if (filled.copied != size) {
    return report_stopped(report, "filling " + line.container_path, filled, size);
  }
  if (!close_written(container, line.container_path, report)) return;
  print_cleared();
}

}  // namespace quilbor
