// The script as a whole: read into memory once, then cut into its lines.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "io/disk.h"

namespace quilbor {

// Reads the whole script, from standard input when `path` is "-"; on
// failure sets `error` and gives nothing.
std::string load_script(io::Disk& disk, const std::string& path, std::error_code& error);

// A script as it runs: a UTF-8 byte order mark, which Windows' Notepad
// writes at the start, is no part of it.
std::string_view without_byte_order_mark(std::string_view script);

// Text in UTF-16, which has no line Quilbor can read.
bool is_utf16(std::string_view script);

// The text behind the last CR LF pair, which does not run.
std::string_view unended_text(std::string_view script);

// Text of nothing but white space and NULs.
bool is_blank(std::string_view text);

// Text without the end-of-file mark (Ctrl-Z) that DOS editors put after
// the last line.
std::string_view without_end_of_file_mark(std::string_view text);

// The first line feed or carriage return of a line that has more text
// behind it, or NUL: that text does not run as a line of its own.
char inner_line_break(std::string_view line);

// The lines that run: the text before each CR LF pair, up to its first NUL.
// A lone CR or LF stays inside its line, and text behind the last pair is
// no line.
std::vector<std::string_view> split_lines(std::string_view script);

}  // namespace quilbor
