#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "fileio/messages.h"
#include "platform/platform.h"
#include "runner/keyword_table.h"
#include "runner/script.h"
#include "runner/script_line.h"

namespace {

// The status of a run started without a script, as the shell sees it.
constexpr int kNoScriptStatus = -1;
constexpr int kScriptUnreadableStatus = 22;
constexpr int kSomeLineFailedStatus = 1;

}  // namespace

int main(int argc, char** argv) {
  using namespace quilbor;
  platform::prepare_process();
  print_banner();
  if (argc < 2) return kNoScriptStatus;

  const std::string script_path = argv[1];
  std::error_code error;
  const std::string script = load_script(script_path, error);
  if (error) {
    report_script_failure(script_path, error.message());
    return kScriptUnreadableStatus;
  }

  bool any_line_failed = false;
  ScriptLine line;
  const std::vector<std::string_view> lines = split_lines(script);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    LineReport report{i + 1};
    const ScanResult scan = scan_line(lines[i], line);
    dispatch_line(lines[i], line, scan, report);
    any_line_failed = any_line_failed || report.failed;
  }
  // Result lines that never reached the console announce nothing to the
  // caller, so the run has not done what it said.
  const bool console_written = flush_console();
  return any_line_failed || !console_written ? kSomeLineFailedStatus : 0;
}
