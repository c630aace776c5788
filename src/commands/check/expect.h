// Expect FILE OFFSET SIZE DIGEST: the SHA-256 of SIZE bytes of FILE from
// OFFSET on, or of all its bytes from OFFSET to its end where SIZE is -1
// (which so pins its length too), is DIGEST. A check only reads; one that
// does not hold says what it found.
#pragma once

#include "commands/line_run.h"
#include "script/script_line.h"

namespace quilbor {

void run_expect(LineRun& run, const ScriptLine& line);

}  // namespace quilbor
