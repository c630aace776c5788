#include "commands/container_range.h"

#include <algorithm>
#include <utility>

#include "fileio/messages.h"

namespace quilbor {

ContainerRange limit_to_container(std::uint32_t offset, std::uint32_t size,
                                  std::uint64_t container_size) {
  if (size >= 0x80000000) return {0, "size " + hex_number(size) + " is 2 GiB or more"};
  if (offset > container_size) {
    return {0,
            "offset " + hex_number(offset) + " lies past its end at " + hex_number(container_size)};
  }
  return {static_cast<std::uint32_t>(std::min<std::uint64_t>(size, container_size - offset)), {}};
}

OpenedRange open_container_range(LineRun& run, const ScriptLine& line, FileAccessKind kind) {
  OpenFile container = open_container(run, line.container_path, kind);
  if (!container.is_open()) return {};
  const ContainerRange range =
      limit_to_container(line.offset, line.size, container.size_when_opened);
  if (!range.refusal.empty()) {
    report_failure(run, line.container_path, range.refusal);
    return {};
  }
  return {std::move(container), range.size};
}

}  // namespace quilbor
