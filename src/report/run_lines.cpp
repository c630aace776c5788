/*
 * Writes the lines a run says about itself rather than about a script line. Usage errors come with
 * a pointer to the help, dry-run lines are tagged "dry run", and the line closing an undo prints
 * the journal's name followed by the sentence for its Undone case.
 */
#include "report/run_lines.h"

#include <string>

#include "report/console.h"

namespace quilbor::report {

void report_usage_error(std::string_view what) {
  write_diagnostic_line({what});
  write_stderr("Try 'quilbor --help' for more information.\n");
}

void report_dry_run_would(std::string_view what, std::string_view path) {
  std::string would = "would ";
  would.append(what).append(" ").append(path);
  write_diagnostic_line({"dry run", would});
}

void report_dry_run_end() { write_diagnostic_line({"dry run", "no file was changed"}); }

void print_undone(std::string_view journal, Undone undone) {
  print(journal);
  // Each case prints its sentence and returns, so the journal's name and the sentence form a
  // single line, ended by the sentence's own newline.
  switch (undone) {
    case Undone::Whole:
      return print(" - Undone: every file is as it was before the run\n");
    case Undone::WholeOfUnfinishedRun:
      return print(" - Undone: every file is as it was before the run, which had not finished\n");
    case Undone::OverLaterEdits:
      return print(
          " - Undone: what the run changed is back; the files named above keep their other "
          "edits\n");
  }
}

}  // namespace quilbor::report
