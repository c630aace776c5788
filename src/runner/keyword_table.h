// Which command a script line runs, chosen by its first word.
#pragma once

#include <string_view>

#include "commands/line_run.h"
#include "script/line_scanner.h"

namespace quilbor {

using CommandHandler = void (*)(LineRun& run, const ScriptLine& line);
using Scan = ScanResult (*)(std::string_view text, ScriptLine& line);

struct KeywordRow {
  std::string_view keyword;
  // A command of fields of its own reads the line with its own scan, in
  // place of the first; where none is given, the first scan's count is
  // the one tested.
  Scan own_scan = nullptr;
  // The scan must give at least this many fields, else the line is
  // skipped.
  int fields_required = 5;
  // A command whose third word is a number scans the line again, reading
  // it as one.
  Scan second_scan = nullptr;
  // The last field, of the scan the handler reads, that it uses: a number
  // too wide for 64 bits up to here refuses the line.
  int last_field_used = 5;
  bool unescape_external_path = true;
  CommandHandler handler = nullptr;
  // The line checks the files: when it fails, no later line runs.
  bool checks = false;
};

// The first row whose keyword begins `command`, letters in either case; null
// when none does.
const KeywordRow* find_keyword(std::string_view command);

// Whether the line names a command that checks the files.
bool names_a_check(std::string_view text);

// Runs the line's command, or skips the line when it names none or has too
// few fields for it; gives the row of the command it ran, or none.
const KeywordRow* dispatch_line(LineRun& run, std::string_view text, ScriptLine& line,
                                ScanResult scan);

}  // namespace quilbor
