#include "runner/keyword_table.h"

#include <algorithm>
#include <array>

#include "commands/patch/clear.h"
#include "commands/patch/insert.h"
#include "commands/patch/insert_clear.h"
#include "commands/patch/stoopid_patch.h"
#include "commands/rip/raw_picture.h"
#include "commands/rip/rip_data.h"
#include "fileio/messages.h"

namespace quilbor {
namespace {

// In matching order: a keyword that begins with another stands before it.
constexpr std::array kKeywordTable = {
    KeywordRow{"InsertClear", 5, nullptr, 6, true, run_insert_clear},
    KeywordRow{"Insert", 5, nullptr, 6, true, run_insert},
    KeywordRow{"Clear", 5, scan_clear_line, 5, false, run_clear},
    KeywordRow{"StoopidPatch", 6, nullptr, 6, true, run_stoopid_patch},
    KeywordRow{"RIPDATA", 5, nullptr, 5, true, run_rip_data},
    KeywordRow{"RIPRAWPIC", 5, nullptr, 5, true, run_rip_raw_picture},
    KeywordRow{"INSRAWPIC", 5, nullptr, 5, true, run_insert_raw_picture},
};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool begins_with_keyword(std::string_view command, std::string_view keyword) {
  return command.size() >= keyword.size() &&
         std::ranges::equal(command.substr(0, keyword.size()), keyword, {}, ascii_lower,
                            ascii_lower);
}

bool refuses_too_wide(LineRun& run, const ScanResult& scan, const KeywordRow& row) {
  if (scan.too_wide_field == 0 || scan.too_wide_field > row.last_field_used) return false;
  report_failure(run, scan.too_wide_text, "hexadecimal number wider than 32 bits");
  return true;
}

}  // namespace

const KeywordRow* find_keyword(std::string_view command) {
  const auto row = std::ranges::find_if(kKeywordTable, [command](const KeywordRow& r) {
    return begins_with_keyword(command, r.keyword);
  });
  return row == kKeywordTable.end() ? nullptr : &*row;
}

void dispatch_line(LineRun& run, std::string_view text, ScriptLine& line, const ScanResult& scan) {
  if (scan.field_count < 2) return;
  const KeywordRow* row = find_keyword(line.command);
  if (row == nullptr || scan.field_count < row->fields_required) return;
  if (refuses_too_wide(run, scan, *row)) return;
  if (row->second_scan != nullptr) {
    // Fields the second scan does not reach keep the first scan's numbers,
    // which have been checked above.
    const ScanResult second = row->second_scan(text, line);
    if (second.field_count < 3) {
      return report_failure(run, line.external_path, "not a hexadecimal number");
    }
    if (refuses_too_wide(run, second, *row)) return;
  }
  unescape_spaces(line.container_path);
  if (row->unescape_external_path) unescape_spaces(line.external_path);
  row->handler(run, line);
}

}  // namespace quilbor
