#pragma once

#include "commands/line_run.h"
#include "script/script_line.h"

namespace quilbor {

// AddBytes: adds each of `size` bytes of the external file from
// external_offset to the container's byte at the same place from `offset`,
// modulo 256. Both ranges lie inside their files.
void run_add_bytes(LineRun& run, const ScriptLine& line);

}  // namespace quilbor
