#pragma once

#include "fileio/messages.h"
#include "runner/script_line.h"

namespace quilbor {

// Clear: fills `size` bytes at `offset`, cut at the container's end, with
// the low 8 bits of fill_byte.
void run_clear(const ScriptLine& line, LineReport& report);

}  // namespace quilbor
