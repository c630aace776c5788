#pragma once

#include "commands/line_run.h"
#include "script/script_line.h"

namespace quilbor {

// SetLength: cuts the container to `size` bytes, or lengthens it with
// zeros, which the system keeps as a hole where it can.
void run_set_length(LineRun& run, const ScriptLine& line);

}  // namespace quilbor
