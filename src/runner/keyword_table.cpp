/*
 * Picks the command a script line runs from its first word and runs it. find_keyword takes the
 * first row whose keyword the word begins with, ignoring ASCII case, so table order decides
 * between keywords that start alike. dispatch_line may scan the line again with the row's own
 * scan. It skips lines with too few fields, and in a dry run notes why, suggesting a near-miss
 * keyword found by edit distance. It refuses numbers wider than 64 bits in fields the handler
 * uses, runs a second scan where the row has one, unescapes the paths and calls the handler.
 */
#include "runner/keyword_table.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "commands/check/expect.h"
#include "commands/patch/add_bytes.h"
#include "commands/patch/clear.h"
#include "commands/patch/copy_within.h"
#include "commands/patch/insert.h"
#include "commands/patch/insert_clear.h"
#include "commands/patch/set_length.h"
#include "commands/patch/stoopid_patch.h"
#include "commands/rip/raw_picture.h"
#include "commands/rip/rip_data.h"
#include "commands/tree/make_folder.h"
#include "commands/tree/remove_file.h"
#include "commands/tree/remove_folder.h"
#include "script/script_text.h"

namespace quilbor {
namespace {

// In matching order: a keyword that begins with another stands before it.
constexpr std::array kKeywordTable = {
    KeywordRow{.keyword = kInsertClearKeyword,
               .fields_required = 5,
               .last_field_used = 6,
               .unescape_external_path = true,
               .handler = run_insert_clear},
    KeywordRow{.keyword = kInsertKeyword,
               .fields_required = 5,
               .last_field_used = 6,
               .unescape_external_path = true,
               .handler = run_insert},
    KeywordRow{.keyword = kClearKeyword,
               .fields_required = 5,
               .second_scan = scan_clear_line,
               .last_field_used = 5,
               .unescape_external_path = false,
               .handler = run_clear},
    KeywordRow{.keyword = kStoopidPatchKeyword,
               .fields_required = 6,
               .last_field_used = 6,
               .unescape_external_path = true,
               .handler = run_stoopid_patch},
    KeywordRow{.keyword = kCopyWithinKeyword,
               .own_scan = scan_copy_within_line,
               .fields_required = 5,
               .last_field_used = 5,
               .unescape_external_path = false,
               .handler = run_copy_within},
    KeywordRow{.keyword = kSetLengthKeyword,
               .own_scan = scan_set_length_line,
               .fields_required = 3,
               .last_field_used = 3,
               .unescape_external_path = false,
               .handler = run_set_length},
    KeywordRow{.keyword = kAddBytesKeyword,
               .fields_required = 6,
               .last_field_used = 6,
               .unescape_external_path = true,
               .handler = run_add_bytes},
    KeywordRow{.keyword = kMakeFolderKeyword,
               .own_scan = scan_path_line,
               .fields_required = 2,
               .last_field_used = 2,
               .unescape_external_path = false,
               .handler = run_make_folder},
    KeywordRow{.keyword = kRemoveFileKeyword,
               .own_scan = scan_path_line,
               .fields_required = 2,
               .last_field_used = 2,
               .unescape_external_path = false,
               .handler = run_remove_file},
    KeywordRow{.keyword = kRemoveFolderKeyword,
               .own_scan = scan_path_line,
               .fields_required = 2,
               .last_field_used = 2,
               .unescape_external_path = false,
               .handler = run_remove_folder},
    KeywordRow{.keyword = kRipDataKeyword,
               .fields_required = 5,
               .last_field_used = 5,
               .unescape_external_path = true,
               .handler = run_rip_data},
    KeywordRow{.keyword = kRipRawPictureKeyword,
               .fields_required = 5,
               .last_field_used = 5,
               .unescape_external_path = true,
               .handler = run_rip_raw_picture},
    KeywordRow{.keyword = kInsertRawPictureKeyword,
               .fields_required = 5,
               .last_field_used = 5,
               .unescape_external_path = true,
               .handler = run_insert_raw_picture},
    // A line of FILE, OFFSET and SIZE is a check, its digest or not; with
    // fewer, it reads as a comment, as short lines of the others do.
    KeywordRow{.keyword = kExpectKeyword,
               .own_scan = scan_expect_line,
               .fields_required = 4,
               .last_field_used = 4,
               .unescape_external_path = false,
               .handler = run_expect,
               .checks = true},
};

using platform::lower_ascii;

// The word must be at least as long as the keyword and start with it, compared case-insensitively.
// A word shorter than the keyword never matches, while one with extra letters after it does.
bool begins_with_keyword(std::string_view command, std::string_view keyword) {
  return command.size() >= keyword.size() &&
         std::ranges::equal(command.substr(0, keyword.size()), keyword, {}, lower_ascii,
                            lower_ascii);
}

// The edits that turn one word into the other, letters in either case: a
// letter put in, left out or changed, or two neighbours swapped.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] holds the edits that turn the first i letters of a into the first j letters of b. The
  // first row and column count pure insertions and deletions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = lower_ascii(a[i - 1]) == lower_ascii(b[j - 1]);
      // The cheapest of deleting, inserting, or keeping or changing the letter.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same ? 0 : 1)});
      // Two neighbours swapped cost one edit. For "Claer" against "Clear", at i = j = 4 'e' and
      // 'a' cross over, so d[4][4] = d[2][2] + 1 = 1, and the final 'r' matches, keeping the total
      // at 1.
      if (i > 1 && j > 1 && lower_ascii(a[i - 1]) == lower_ascii(b[j - 2]) &&
          lower_ascii(a[i - 2]) == lower_ascii(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The keyword that a word naming none was most likely meant to be, or none:
// one edit away from a short keyword, two from a longer one.
const KeywordRow* keyword_meant(std::string_view word) {
  const KeywordRow* meant = nullptr;
  std::size_t fewest = 0;
  for (const KeywordRow& row : kKeywordTable) {
    // Keywords of up to six letters allow one edit, longer ones two.
    const std::size_t allowed = row.keyword.size() <= 6 ? 1 : 2;
    const std::size_t longer = std::max(word.size(), row.keyword.size());
    // A length gap larger than the allowance already needs more edits than allowed, so the table
    // is skipped for that row.
    if (longer - std::min(word.size(), row.keyword.size()) > allowed) continue;
    const std::size_t edits = edit_distance(word, row.keyword);
    // The strict < keeps the earlier row on a tie, so table order breaks ties.
    if (edits <= allowed && (meant == nullptr || edits < fewest)) {
      meant = &row;
      fewest = edits;
    }
  }
  return meant;
}

// A dry run says why a line that looks meant to run is skipped.
void note_skipped_line(LineRun& run, std::string_view command, const KeywordRow* row,
                       int field_count) {
  std::string note;
  // A row was found, so the keyword matched but the fields fell short. The note reads, for
  // example, "<keyword> needs 5 fields and the line has 3; the line is skipped".
  if (row != nullptr) {
    note.append(row->keyword).append(" needs ").append(std::to_string(row->fields_required));
    note.append(" fields and the line has ").append(std::to_string(field_count));
    return run.report.note(note.append("; the line is skipped"));
  }
  // An unknown word that is no near miss reads as a comment, and no note is written for it.
  const KeywordRow* meant = keyword_meant(command);
  if (meant == nullptr) return;
  note.append("'").append(command).append("' names no command; the line is skipped");
  run.report.note(note.append(" (did you mean ").append(meant->keyword).append("?)"));
}

bool refuses_too_wide(LineRun& run, const ScanResult& scan, const KeywordRow& row) {
  // A too_wide_field of 0 means every number fitted. Fields past last_field_used are never read by
  // the handler, so a wide number there does not fail the line.
  if (scan.too_wide_field == 0 || scan.too_wide_field > row.last_field_used) return false;
  run.report.failure(scan.too_wide_text, "hexadecimal number wider than 64 bits");
  return true;
}

}  // namespace

const KeywordRow* find_keyword(std::string_view command) {
  const auto row = std::ranges::find_if(kKeywordTable, [command](const KeywordRow& r) {
    return begins_with_keyword(command, r.keyword);
  });
  // Null when no keyword begins the word.
  return row == kKeywordTable.end() ? nullptr : &*row;
}

bool names_a_check(std::string_view text) {
  // An empty command word gives false. Otherwise the result is true only for rows marked checks.
  const std::string_view command = command_word(text);
  if (command.empty()) return false;
  const KeywordRow* row = find_keyword(command);
  return row != nullptr && row->checks;
}

const KeywordRow* dispatch_line(LineRun& run, std::string_view text, ScriptLine& line,
                                ScanResult scan) {
  // A line with no fields returns without a note.
  if (scan.field_count == 0) return nullptr;
  const KeywordRow* row = find_keyword(line.command);
  // The row's own scan replaces the first scan entirely, including its field count and any
  // too-wide field.
  if (row != nullptr && row->own_scan != nullptr) scan = row->own_scan(text, line);
  // Lines with an unknown word, a word with fewer than two fields, or too few fields for the row
  // are skipped rather than failed, and null is returned because no command ran.
  if (scan.field_count < 2 || row == nullptr || scan.field_count < row->fields_required) {
    if (run.report.takes_notes()) note_skipped_line(run, line.command, row, scan.field_count);
    return nullptr;
  }
  // A refused line still returns its row: failure has already marked it as failed, and its handler
  // is not called.
  if (refuses_too_wide(run, scan, *row)) return row;
  if (row->second_scan != nullptr) {
    // Fields the second scan does not reach keep the first scan's numbers,
    // which have been checked above.
    const ScanResult second = row->second_scan(text, line);
    // Fewer than three fields means the second scan could not read the third word as a number, and
    // the failure is reported against line.external_path.
    if (second.field_count < 3) {
      run.report.failure(line.external_path, "not a hexadecimal number");
      return row;
    }
    if (refuses_too_wide(run, second, *row)) return row;
  }
  // Unescaping comes after every scan and check. The external path is unescaped only for rows that
  // set unescape_external_path.
  unescape_spaces(line.container_path);
  if (row->unescape_external_path) unescape_spaces(line.external_path);
  row->handler(run, line);
  return row;
}

}  // namespace quilbor
