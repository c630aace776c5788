#pragma once

#include "commands/line_run.h"
#include "script/script_line.h"

namespace quilbor {

// RemoveFile: removes the regular file the container path names; a link,
// a folder or a device is left, and the line fails.
void run_remove_file(LineRun& run, const ScriptLine& line);

}  // namespace quilbor
