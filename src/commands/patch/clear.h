#pragma once

#include "commands/line_run.h"
#include "script/script_line.h"

namespace quilbor {

// Clear: fills `size` bytes at `offset`, cut at the container's end, with
// the low 8 bits of fill_byte.
void run_clear(LineRun& run, const ScriptLine& line);

}  // namespace quilbor
