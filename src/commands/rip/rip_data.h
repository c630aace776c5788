#pragma once

#include "commands/line_run.h"
#include "script/script_line.h"

namespace quilbor {

// RIPDATA: copies `size` bytes at `offset`, cut at the container's end, into
// the file external_path, made anew.
void run_rip_data(LineRun& run, const ScriptLine& line);

}  // namespace quilbor
