#pragma once

#include "fileio/messages.h"
#include "runner/script_line.h"

namespace quilbor {

// Insert: copies the external file's bytes from external_offset on, at most
// `size` of them, into the container at `offset`.
void run_insert(const ScriptLine& line, LineReport& report);

}  // namespace quilbor
