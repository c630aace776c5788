// The script as a whole: read into memory once, then cut into its lines.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quilbor {

// Reads the whole script; on failure sets `error` and gives nothing.
std::string load_script(const std::string& path, std::error_code& error);

// The lines that run: the text before each CR LF pair, up to its first NUL.
// A lone CR or LF stays inside its line, and text behind the last pair is
// no line.
std::vector<std::string_view> split_lines(std::string_view script);

}  // namespace quilbor
