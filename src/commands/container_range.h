// The size rule of the commands that stop at the container's end: Clear,
// RIPDATA, RIPRAWPIC and INSRAWPIC.
#pragma once

#include <cstdint>
#include <string>

#include "commands/script_line.h"
#include "fileio/file_access.h"
#include "fileio/line_run.h"

namespace quilbor {

struct ContainerRange {
  // `size` cut at the container's end.
  std::uint32_t size = 0;
  // Why the line is turned away, or empty.
  std::string refusal;
};

// A range of 2 GiB or more, or one that starts past the container's end, is
// turned away; a range that starts at the end holds nothing. The container's
// size is its true 64-bit size, so a container of 4 GiB or more works in
// its first 4 GiB.
ContainerRange limit_to_container(std::uint32_t offset, std::uint32_t size,
                                  std::uint64_t container_size);

struct OpenedRange {
  OpenFile container;
  // The line's `size` cut at the container's end.
  std::uint32_t size = 0;
};

// Opens the line's container by `kind` and cuts its range at the container's
// end. A container that cannot be opened, and a range that is turned away,
// are reported; the container is then closed.
OpenedRange open_container_range(LineRun& run, const ScriptLine& line, FileAccessKind kind);

}  // namespace quilbor
