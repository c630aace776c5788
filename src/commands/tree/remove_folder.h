#pragma once

#include "commands/line_run.h"
#include "script/script_line.h"

namespace quilbor {

// RemoveFolder: removes the empty folder the container path names.
void run_remove_folder(LineRun& run, const ScriptLine& line);

}  // namespace quilbor
