#pragma once

#include <cstdint>

#include "commands/line_run.h"
#include "commands/opens.h"
#include "script/script_line.h"

namespace quilbor {

// Insert: copies the external file's bytes from external_offset on, at most
// `size` of them, into the container at `offset`.
void run_insert(LineRun& run, const ScriptLine& line);

// The end that Insert and InsertClear share: `count` bytes from the external
// file at external_offset into the container at `offset`, the container's
// close, and the result line once all of it is done.
void finish_insert(LineRun& run, const ScriptLine& line, io::OpenFile& external,
                   io::OpenFile& container, std::uint64_t count);

}  // namespace quilbor
