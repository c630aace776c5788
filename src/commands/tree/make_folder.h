#pragma once

#include "commands/line_run.h"
#include "script/script_line.h"

namespace quilbor {

// MakeFolder: makes the folder the container path names, in a folder that
// exists; a folder already there is no failure.
void run_make_folder(LineRun& run, const ScriptLine& line);

}  // namespace quilbor
