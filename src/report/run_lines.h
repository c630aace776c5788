// What a run says of itself rather than of a script line: a command line
// that cannot be run, a dry run's closing list and last line, and what an
// undo put back.
#pragma once

#include <string_view>

namespace quilbor::report {

// "quilbor: <what>" and the way to the help on stderr, for a command line
// that cannot be run.
void report_usage_error(std::string_view what);

// What a dry run's lines would do to the file or folder at `path`:
// "quilbor: dry run: would <what> <path>" on stderr.
void report_dry_run_would(std::string_view what, std::string_view path);

// The last line of every dry run, on stderr, so that it is not taken for
// a run.
void report_dry_run_end();

// What an undo put back.
enum class Undone {
  // Every file, of a run that had finished.
  Whole,
  // Every file, of a run that had not finished.
  WholeOfUnfinishedRun,
  // What the run changed, in files edited since, which keep their other
  // edits.
  OverLaterEdits,
};

// An undo's closing line on stdout.
void print_undone(std::string_view journal, Undone undone);

}  // namespace quilbor::report
