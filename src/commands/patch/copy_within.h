#pragma once

#include "commands/line_run.h"
#include "script/script_line.h"

namespace quilbor {

// CopyWithin: copies `size` bytes of the container from external_offset to
// `offset`, as if through a buffer, so that the ranges may overlap; the
// source range lies inside the container, and a size of -1 runs to its end.
// The container grows where the copy passes its end, with zeros between
// its old end and `offset`.
void run_copy_within(LineRun& run, const ScriptLine& line);

}  // namespace quilbor
