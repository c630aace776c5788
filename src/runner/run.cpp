#include "runner/run.h"

#include <cstddef>
#include <string_view>
#include <system_error>
#include <vector>

#include "fileio/file_model.h"
#include "fileio/messages.h"
#include "runner/keyword_table.h"
#include "runner/line_scanner.h"
#include "runner/script.h"

namespace quilbor {
namespace {

bool run_line(RunState& state, const std::string& script, std::size_t line_number,
              std::string_view text, ScriptLine& line) {
  LineRun run{state, script, line_number};
  if (const char inner = inner_line_break(text)) {
    report_script_text(run, std::string(inner == '\n' ? "line feed" : "carriage return") +
                                " inside the line: the text after it does not run as a line "
                                "of its own; lines end only at CR LF");
  }
  const ScanResult scan = scan_line(text, line);
  dispatch_line(run, text, line, scan);
  return !run.failed;
}

// Text behind the last CR LF never runs, which the user may not know: a
// script saved with LF line ends runs no line at all.
bool report_unended_text(RunState& state, const std::string& script, std::string_view text,
                         std::size_t lines) {
  if (is_blank(text)) return true;
  LineRun run{state, script, lines + 1};
  if (lines == 0 && text.find('\n') != std::string_view::npos) {
    report_script_text(run,
                       "no line ends in CR LF, so none was run: lines run only when they end in "
                       "CR LF, as Windows editors write them; convert the file, for example "
                       "with unix2dos");
  } else {
    report_script_text(run, "the line does not end in CR LF and was not run");
  }
  return false;
}

}  // namespace

int run_script(const std::string& script, bool dry_run) {
  std::error_code error;
  const std::string loaded = load_script(script, error);
  if (error) {
    report_script_failure(script, error.message());
    return kScriptUnreadable;
  }
  if (is_utf16(loaded)) {
    report_script_failure(script, "UTF-16 text; save the script as 8-bit text");
    return kScriptUnreadable;
  }
  const std::string_view text = without_byte_order_mark(loaded);
  FileModel model;
  RunState state;
  if (dry_run) state = {RunMode::Dry, &model};
  bool all_done = true;
  ScriptLine line;
  const std::vector<std::string_view> lines = split_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    all_done &= run_line(state, script, i + 1, lines[i], line);
  }
  all_done &= report_unended_text(state, script, unended_text(text), lines.size());
  // Result lines that never reached the console announce nothing to the
  // caller, so the run has not done what it said.
  const bool console_written = flush_console();
  return all_done && console_written ? kSucceeded : kSomethingFailed;
}

}  // namespace quilbor
