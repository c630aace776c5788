#pragma once

#include "commands/line_run.h"
#include "script/script_line.h"

namespace quilbor {

// InsertClear: wipes the slot of `size` bytes at `offset` to zeros, then
// writes the external file's bytes from external_offset on at its start.
// Data larger than the slot is refused before the container is touched.
void run_insert_clear(LineRun& run, const ScriptLine& line);

}  // namespace quilbor
