#pragma once

#include "commands/line_run.h"
#include "script/script_line.h"

namespace quilbor {

// StoopidPatch: writes `size` bytes of the external file from
// external_offset into the container at `offset`, straight from read-only
// mappings of the external file; creates the container when it is missing.
// Prints nothing.
void run_stoopid_patch(LineRun& run, const ScriptLine& line);

}  // namespace quilbor
