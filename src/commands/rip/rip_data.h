#pragma once

#include "fileio/messages.h"
#include "runner/script_line.h"

namespace quilbor {

// RIPDATA: copies `size` bytes at `offset`, cut at the container's end, into
// the file external_path, made anew.
void run_rip_data(const ScriptLine& line, LineReport& report);

}  // namespace quilbor
