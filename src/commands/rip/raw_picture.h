// Raw pictures: a full-size level of `size` bytes at `offset`, directly
// followed by levels of size / 4 and size / 16 bytes. RIPRAWPIC writes the
// three levels into "RipDir"; INSRAWPIC writes levels 0 and 1 back from
// "InsRip". The tool never looks inside a level.
#pragma once

#include "commands/line_run.h"
#include "script/script_line.h"

namespace quilbor {

void run_rip_raw_picture(LineRun& run, const ScriptLine& line);
void run_insert_raw_picture(LineRun& run, const ScriptLine& line);

}  // namespace quilbor
