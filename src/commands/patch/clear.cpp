/*
 * Runs Clear: opens the container as Target with the line's range cut at its end, fills one block
 * with the fill byte, and repeats that block through fill_in_chunks with no chunk announcements.
 */
#include "commands/patch/clear.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "commands/chunked_copy.h"
#include "commands/container_range.h"
#include "report/catalogue.h"

namespace quilbor {

void run_clear(LineRun& run, const ScriptLine& line) {
  auto [container, size] = open_container_range(run, line, io::FileAccessKind::Target);
  if (!container.is_open()) return;
  // The block is never larger than the fill, so a small Clear allocates only its own size. A zero
  // size gives an empty block, and nothing is written.
  const auto block_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, kFillBlockSize));
  const auto block = std::make_unique_for_overwrite<std::byte[]>(block_size);
  std::memset(block.get(), static_cast<int>(line.fill_byte & 0xFF), block_size);
  run.report.begin_work(size);
  const io::CopyResult filled =
      fill_in_chunks(run, container, line.offset, size, {block.get(), block_size}, nullptr);
  // A shortfall here comes from a stop request or a write error.
  if (filled.copied != size) {
    return report_stopped(run, "filling " + line.container_path, line.container_path, filled, size);
  }
  if (close_written(run, container, line.container_path) == Step::Failed) return;
  report::print_cleared(run.report);
}

}  // namespace quilbor
