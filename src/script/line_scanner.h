// The scans that fill a script line's record from its text.
#pragma once

#include <string>
#include <string_view>

#include "script/script_line.h"

namespace quilbor {

struct ScanResult {
  // Fields assigned, counted from the first; the scan stops at the first
  // field that does not match.
  int field_count = 0;
  // The first number, by field (counted from 1), whose value does not fit
  // 64 bits, or 0. Its field still counts.
  int too_wide_field = 0;
  std::string_view too_wide_text;
};

// The words command, container path and external path, then the
// hexadecimal numbers offset, size and external offset. offset and size
// start with every bit set and external_offset at 0, for the fields a line
// lacks.
ScanResult scan_line(std::string_view text, ScriptLine& line);

// The line's first word, which names its command, as every scan reads it;
// nothing where the line is blank.
std::string_view command_word(std::string_view text);

// Clear's second scan: the words command and container path, then the
// third word read as the hexadecimal fill_byte, then offset and size. Fields
// it does not reach keep what the first scan gave them.
ScanResult scan_clear_line(std::string_view text, ScriptLine& line);

// Expect's own scan: the words command and container path, the
// hexadecimal numbers offset and size, then the digest as a word.
ScanResult scan_expect_line(std::string_view text, ScriptLine& line);

// CopyWithin's own scan: the words command and container path, then the
// hexadecimal numbers offset, size and, as external_offset, the offset of
// the bytes copied.
ScanResult scan_copy_within_line(std::string_view text, ScriptLine& line);

// SetLength's own scan: the words command and container path, then the
// hexadecimal size.
ScanResult scan_set_length_line(std::string_view text, ScriptLine& line);

// The scan of a line that names a path alone: the words command and
// container path.
ScanResult scan_path_line(std::string_view text, ScriptLine& line);

// A caret in a path word stands for a space, which a word cannot hold.
void unescape_spaces(std::string& path);

}  // namespace quilbor
