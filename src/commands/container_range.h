// The size rule of the commands that stop at the container's end (Clear,
// RIPDATA, RIPRAWPIC and INSRAWPIC), and the end of every range.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "commands/line_run.h"
#include "commands/opens.h"
#include "script/script_line.h"

namespace quilbor {

struct ContainerRange {
  // `size` cut at the container's end.
  std::uint64_t size = 0;
  // Why the line is turned away, or empty.
  std::string refusal;
};

// A range that starts past the container's end is turned away; one that
// starts at the end holds nothing.
ContainerRange limit_to_container(std::uint64_t offset, std::uint64_t size,
                                  std::uint64_t container_size);

// Why `size` bytes at `offset` are no range of a file: its end lies past
// what 64 bits count, or past the largest offset a file can have, 2^63 - 1.
// Empty when they are one.
std::string beyond_largest_offset(std::uint64_t offset, std::uint64_t size);

// The numbers of a line that a hint may be about.
enum class LineNumber { Offset, Size, ExternalOffset };

// "; <hint>" for each of the line's `numbers` that the script wrote in
// decimal digits alone, for a line that fails because they lie past a
// file's end; empty where none did.
std::string decimal_hints(const ScriptLine& line, std::initializer_list<LineNumber> numbers);

struct OpenedRange {
  io::OpenFile container;
  // The line's `size` cut at the container's end.
  std::uint64_t size = 0;
};

// Opens the line's container by `kind` and cuts its range at the container's
// end. A container that cannot be opened, and a range that is turned away,
// are reported; the container is then closed.
OpenedRange open_container_range(LineRun& run, const ScriptLine& line, io::FileAccessKind kind);

}  // namespace quilbor
