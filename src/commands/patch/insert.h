#pragma once

#include <cstdint>

#include "fileio/messages.h"
#include "platform/platform.h"
#include "runner/script_line.h"

namespace quilbor {

// Insert: copies the external file's bytes from external_offset on, at most
// `size` of them, into the container at `offset`.
void run_insert(const ScriptLine& line, LineReport& report);

// The end that Insert and InsertClear share: `count` bytes from the external
// file at external_offset into the container at `offset`, the container's
// close, and the result line once all of it is done.
void finish_insert(const ScriptLine& line, platform::File& external, platform::File& container,
                   std::uint32_t count, LineReport& report);

}  // namespace quilbor
