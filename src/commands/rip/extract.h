// The copy of a container's range into a file of its own, shared by the rip
// commands.
#pragma once

#include <cstdint>
#include <string_view>

#include "commands/line_run.h"
#include "commands/opens.h"

namespace quilbor {

// Makes the file `output_path` (a path as a script writes it) hold exactly
// `length` bytes: the container's `available` bytes from `position` on, its
// holes kept as holes, then zeros. A container that gives fewer than `available` is a failure. An
// output that exists is written over and cut, not emptied first: rewriting
// pages the system holds already costs less than freeing them
// and making new ones, and the output ends up the same. An output that is
// the container itself ends up holding just those bytes: the caller says
// whether it is, having asked is_same_file. Done once the output is
// written in full.
Step extract_range(LineRun& run, io::OpenFile& container, std::string_view container_path,
                   std::uint64_t position, std::uint64_t available, std::uint64_t length,
                   std::string_view output_path, bool output_is_container);

}  // namespace quilbor
