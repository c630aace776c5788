// The script as a whole, read into memory once before its first line runs.
#pragma once

#include <string>
#include <system_error>

#include "io/disk.h"

namespace quilbor {

// Reads the whole script, from standard input when `path` is "-"; on
// failure sets `error` and gives nothing.
std::string load_script(io::Disk& disk, const std::string& path, std::error_code& error);

}  // namespace quilbor
