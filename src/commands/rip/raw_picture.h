// Raw pictures: a full-size level of `size` bytes at `offset`, directly
// followed by levels of size / 4 and size / 16 bytes. RIPRAWPIC writes the
// three levels into "RipDir"; INSRAWPIC writes levels 0 and 1 back from
// "InsRip". The tool never looks inside a level.
#pragma once

#include "fileio/messages.h"
#include "runner/script_line.h"

namespace quilbor {

void run_rip_raw_picture(const ScriptLine& line, LineReport& report);
void run_insert_raw_picture(const ScriptLine& line, LineReport& report);

}  // namespace quilbor
