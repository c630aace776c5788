#include "runner/run.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commands/line_run.h"
#include "io/paths.h"
#include "journal/journal_format.h"
#include "journal/journalled_files.h"
#include "model/model_files.h"
#include "platform/platform.h"
#include "report/console.h"
#include "report/progress.h"
#include "report/reporter.h"
#include "report/run_lines.h"
#include "runner/keyword_table.h"
#include "runner/script.h"
#include "script/line_scanner.h"
#include "script/script_text.h"

namespace quilbor {
namespace {

using report::report_failure_of;

// What became of a line: whether it failed, and whether it was a check
// that failed, after which no line runs.
struct LineOutcome {
  bool failed;
  bool stops_the_run;
};

LineOutcome run_line(io::Files& files, report::Reporter& report, const std::string& script,
                     std::size_t line_number, std::string_view text, ScriptLine& line) {
  report.begin_line(script, line_number);
  LineRun run{files, report};
  if (const char inner = inner_line_break(text)) {
    report.script_text(std::string(inner == '\n' ? "line feed" : "carriage return") +
                       " inside the line: the text after it does not run as a line of its own; "
                       "lines end only at CR LF");
  }
  const KeywordRow* row = dispatch_line(run, text, line, scan_line(text, line));
  if (row != nullptr) report.end_line();
  const bool failed = report.line_failed();
  return {failed, failed && row != nullptr && row->checks};
}

// Text behind the last CR LF never runs, which the user may not know: a
// script saved with LF or CR line ends runs no line at all. The end-of-file
// mark of DOS editors ends the text as white space does.
bool report_unended_text(report::Reporter& report, const std::string& script, std::string_view text,
                         std::size_t lines) {
  if (is_blank(without_end_of_file_mark(text))) return true;
  report.begin_line(script, lines + 1);
  if (lines == 0 && text.find('\n') != std::string_view::npos) {
    report.script_text(
        "no line ends in CR LF, so none was run: lines run only when they end in CR LF, as "
        "Windows editors write them; convert the file, for example with unix2dos");
  } else if (lines == 0 && text.find('\r') != std::string_view::npos) {
    report.script_text(
        "no line ends in CR LF, so none was run: its lines end in CR alone, as old Mac editors "
        "wrote them, and lines run only when they end in CR LF; convert the file, for example "
        "with mac2unix and then unix2dos");
  } else {
    report.script_text("the line does not end in CR LF and was not run");
  }
  return false;
}

// Result lines that never reached the console announce nothing to the
// caller, so the run has not done what it said.
int status_of(bool all_done) {
  const bool console_written = report::flush_console();
  return all_done && console_written ? kSucceeded : kSomethingFailed;
}

struct Script {
  const std::string& name;
  std::string_view text;
  std::vector<std::string_view> lines;
};

// What became of the lines of a run.
struct LinesOutcome {
  // The number of the first line that failed, or 0.
  std::size_t first_failed = 0;
  // The user's request to stop, where the run stopped for one.
  std::error_code stop;
  // The lines that ran to their end before it.
  std::size_t lines_ended = 0;
  // The line it cut short, or none where it came between two lines.
  bool cut_a_line = false;
  // The file that line left partly written, or nothing.
  std::string partly_written;
};

// Runs the script's lines against `files`, stopping at the first that fails
// when asked to, always at a check that fails, and at a request to stop that
// comes before the last line has ended.
LinesOutcome run_lines(io::Files& files, report::Reporter& report, const Script& script,
                       bool stop_at_failure) {
  LinesOutcome lines;
  ScriptLine line;
  for (std::size_t i = 0; i < script.lines.size(); ++i) {
    if ((lines.stop = platform::stop_requested())) return lines;
    const LineOutcome outcome = run_line(files, report, script.name, i + 1, script.lines[i], line);
    if (outcome.failed && lines.first_failed == 0) lines.first_failed = i + 1;
    // A line that failed while a request came was stopped by it.
    if (outcome.failed && (lines.stop = platform::stop_requested())) {
      lines.cut_a_line = true;
      lines.partly_written = report.partly_written();
      return lines;
    }
    lines.lines_ended = i + 1;
    if (outcome.stops_the_run) {
      report.failure_of(script.name, "the check of line " + std::to_string(i + 1) +
                                         " failed; no later line was run");
      return lines;
    }
    if (stop_at_failure && lines.first_failed != 0) return lines;
  }
  if (!report_unended_text(report, script.name, unended_text(script.text), script.lines.size()) &&
      lines.first_failed == 0) {
    lines.first_failed = script.lines.size() + 1;
  }
  return lines;
}

// "line 3 stopped by SIGINT", or "stopped by SIGINT before line 4".
std::string what_stopped(const LinesOutcome& lines) {
  if (lines.cut_a_line) {
    return "line " + std::to_string(lines.lines_ended + 1) + " " + lines.stop.message();
  }
  return lines.stop.message() + " before line " + std::to_string(lines.lines_ended + 1);
}

// "lines 1 to 3 ran".
std::string lines_that_ran(std::size_t count) {
  if (count == 0) return "no line was run";
  if (count == 1) return "line 1 ran";
  return "lines 1 to " + std::to_string(count) + " ran";
}

// What a run without a journal says when it stopped: what the stop left,
// "line 3 stopped by SIGINT; c.bin is partly written".
std::string stopped_plainly(const LinesOutcome& lines) {
  const std::string said = what_stopped(lines);
  if (!lines.partly_written.empty()) {
    return said + "; " + lines.partly_written + " is partly written";
  }
  if (lines.cut_a_line && lines.lines_ended == 0) return said;
  return said + "; " + lines_that_ran(lines.lines_ended);
}

// The status of a run that stopped at the user's request: 128 and the
// signal's number, as a shell shows a process that the signal ended.
int stopped_status(const std::error_code& stop) {
  report::flush_console();
  return kStoppedBySignal + stop.value();
}
int stopped_status(const LinesOutcome& lines) { return stopped_status(lines.stop); }

// A request that came while a dry run of the script, for the journal's plan
// or a strict run's check, was made.
int stopped_before_any_line(const Script& script, const std::error_code& stop) {
  report_failure_of(script.name, stop.message() + " before line 1; " + lines_that_ran(0));
  return stopped_status(stop);
}

std::string journal_path(const Script& script, const RunOptions& options) {
  if (!options.journal.empty()) return options.journal;
  return script.name == "-" ? "quilbor.journal" : script.name + ".journal";
}

// A journal is never made over a file: it may be another run's journal, or
// the user's.
bool refuses_existing_journal(io::Disk& disk, const std::string& path) {
  if (disk.status(path, io::Links::AsThemselves).error == std::errc::no_such_file_or_directory) {
    return false;
  }
  report_failure_of(path, journal::why_not_a_new_journal(disk, path));
  return true;
}

// Saves what the run will change, as a dry run of it finds it, before
// anything changes; then runs it.
int run_journalled(io::Disk& disk, const Script& script, const RunOptions& options) {
  const std::string path = journal_path(script, options);
  if (refuses_existing_journal(disk, path)) return kUsageError;
  // The journal names files from the root, so that an undo finds them from
  // anywhere.
  std::error_code error;
  disk.absolute_path(".", error);
  if (error) {
    report_failure_of(
        path, "the current folder cannot be found (" + error.message() + "); no line was run");
    return kSomethingFailed;
  }
  report::Reporter silent(report::kSilentPolicy);
  model::ModelFiles plan(disk, silent, model::ChangedBytes::TakenToHold);
  if (const LinesOutcome planned = run_lines(plan, silent, script, false); planned.stop) {
    return stopped_before_any_line(script, planned.stop);
  }
  if (plan.names_a_file(path)) {
    report_failure_of(path, "the script makes this file; name another journal");
    return kUsageError;
  }
  report::Reporter console(report::console_policy(options.quiet));
  journal::JournalledFiles journalled(disk, console);
  if ((error = journalled.begin(path, plan.plan()))) {
    report_failure_of(path, error.message() + "; no line was run");
    return kSomethingFailed;
  }
  std::optional<report::Progress> progress;
  if (options.progress) console.show_progress(progress.emplace());
  const LinesOutcome lines = run_lines(journalled, console, script, options.atomic);
  if (progress) progress->report_summary(script.name);
  if (lines.stop && lines.lines_ended == 0 && !lines.cut_a_line) {
    journalled.remove();
    return stopped_before_any_line(script, lines.stop);
  }
  // A journalled run that stopped is left to its user, to undo or not.
  if (lines.stop && !options.atomic) {
    if ((error = journalled.leave_unfinished())) report_failure_of(path, error.message());
    report_failure_of(script.name,
                      what_stopped(lines) + "; undo the run with quilbor --undo " + path);
    return stopped_status(lines);
  }
  if ((error = journalled.finish())) report_failure_of(path, error.message());
  // A run whose changes cannot be made to last is not kept whole either.
  if (options.atomic && (lines.first_failed != 0 || lines.stop || error)) {
    const journal::UndoOutcome outcome = journal::undo_journal(disk, path, {});
    const bool undone = outcome == journal::UndoOutcome::Undone ||
                        outcome == journal::UndoOutcome::UndoneUnfinished;
    const std::string what = lines.stop ? what_stopped(lines)
                             : lines.first_failed != 0
                                 ? "line " + std::to_string(lines.first_failed) + " failed"
                                 : "the run could not be finished";
    report_failure_of(script.name, what + "; " +
                                       (undone ? "every change of this run was undone"
                                               : "undo the rest with quilbor --undo " + path));
    if (lines.stop) return stopped_status(lines);
    report::flush_console();
    return kSomethingFailed;
  }
  // A journal that the run made for itself goes with its success.
  if (options.journal.empty()) {
    if (const std::error_code removed = journalled.remove()) {
      report_failure_of(path, removed.message());
      error = removed;
    }
  }
  return status_of(lines.first_failed == 0 && !error);
}

// Why --confine keeps the run from where `reach` leads, or nothing: a
// script from a stranger may name any file the user can reach.
std::string beyond_confinement(const model::Reach& reach, const std::string& current_folder) {
  if (reach.kind == platform::FileKind::BlockDevice ||
      reach.kind == platform::FileKind::CharacterDevice) {
    return "names a device";
  }
  if (!io::path_within(reach.path, current_folder)) {
    return "leads outside the current folder, to " + reach.path;
  }
  return {};
}

// Whether every path of the script leads into the current folder, and to
// no device, as a dry run finds them line by line; names each line and path
// that does not.
bool stays_confined(io::Disk& disk, const Script& script) {
  report::Reporter silent(report::kSilentPolicy);
  model::ModelFiles model(disk, silent, model::ChangedBytes::TakenToHold);
  const std::string current_folder = model.reach_of(".").path;
  std::vector<model::PathMet> paths;
  model.trace_paths(paths);
  report::Reporter check(report::kCheckPolicy);
  bool confined = true;
  ScriptLine line;
  for (std::size_t i = 0; i < script.lines.size(); ++i) {
    paths.clear();
    run_line(model, silent, script.name, i + 1, script.lines[i], line);
    std::vector<std::string_view> named;
    for (const model::PathMet& path : paths) {
      const std::string why = beyond_confinement(path.reach, current_folder);
      if (why.empty() || std::ranges::find(named, path.named) != named.end()) continue;
      named.push_back(path.named);
      check.begin_line(script.name, i + 1);
      check.failure(path.named, why);
      confined = false;
    }
  }
  if (!confined) {
    report_failure_of(script.name,
                      "--confine: the paths named above reach outside the current folder or a "
                      "device; no line was run");
  }
  return confined;
}

// A path of a dry run's closing list, as seen from the current folder.
std::string shown_from(const std::string& path, const std::string& current_folder) {
  if (std::optional<std::string> within = io::path_within(path, current_folder)) {
    return *std::move(within);
  }
  return path + " (outside the current folder)";
}

// A dry run ends with every file and folder its run would change, make or
// remove.
void report_what_would_change(model::ModelFiles& model) {
  const std::string current_folder = model.reach_of(".").path;
  const io::ChangePlan plan = model.seen_changes();
  for (const io::ChangedFile& file : plan.changed) {
    report::report_dry_run_would("change", shown_from(file.path, current_folder));
  }
  for (const io::MadePath& made : plan.made) {
    report::report_dry_run_would("make", shown_from(made.path, current_folder));
  }
  for (const io::MadePath& removed : plan.removed) {
    report::report_dry_run_would("remove", shown_from(removed.path, current_folder));
  }
}

// A dry run reads the bytes that earlier lines change only for its checks:
// for a script without one it keeps nothing of them.
model::ChangedBytes changed_bytes_of(const Script& script) {
  return std::ranges::any_of(script.lines, names_a_check) ? model::ChangedBytes::Checked
                                                          : model::ChangedBytes::TakenToHold;
}

// Misspelt keywords and short lines are comments to a real run; a strict
// run holds them, and every other note and failure a dry run finds, against
// the script before it changes anything. Gives the status of a run that
// ends there, or kSucceeded.
int check_clean(io::Disk& disk, const Script& script) {
  report::Reporter check(report::kCheckPolicy);
  model::ModelFiles model(disk, check, changed_bytes_of(script));
  const LinesOutcome lines = run_lines(model, check, script, false);
  if (lines.stop) return stopped_before_any_line(script, lines.stop);
  if (lines.first_failed == 0 && check.notes() == 0) return kSucceeded;
  report_failure_of(script.name, "--strict: the script does not check clean; no line was run");
  report::flush_console();
  return kSomethingFailed;
}

// The script's text as names take it. A script that begins with UTF-8's
// byte order mark is in UTF-8, and so is what its run writes; any other is
// in the system's code page, as scripts were before UTF-8.
std::string_view text_of_script(std::string& loaded) {
  const std::string_view text = without_byte_order_mark(loaded);
  if (text.size() != loaded.size()) {
    report::write_names_as(platform::TextForm::Utf8);
    return text;
  }
  platform::to_names_form(loaded);
  return loaded;
}

int run_named_script(io::Disk& disk, const std::string& name, const RunOptions& options) {
  std::error_code error;
  std::string loaded = load_script(disk, name, error);
  if (error) {
    report_failure_of(name, error.message());
    return kScriptUnreadable;
  }
  if (is_utf16(loaded)) {
    report_failure_of(name, "UTF-16 text; save the script as 8-bit text");
    return kScriptUnreadable;
  }
  const std::string_view text = text_of_script(loaded);
  const Script script{name, text, split_lines(text)};
  if (options.confine && !stays_confined(disk, script)) {
    report::flush_console();
    return kSomethingFailed;
  }
  // From here on, Ctrl-C and its kin stop the run between two writes.
  platform::catch_stop_signals();
  if (options.dry_run) {
    report::Reporter dry(report::dry_run_policy(options.quiet));
    model::ModelFiles model(disk, dry, changed_bytes_of(script));
    LinesOutcome lines = run_lines(model, dry, script, false);
    if (lines.stop) {
      // Nothing was written, in part or whole.
      lines.partly_written.clear();
      report_failure_of(name, stopped_plainly(lines));
      return stopped_status(lines);
    }
    report_what_would_change(model);
    return status_of(lines.first_failed == 0 && !(options.strict && dry.notes() > 0));
  }
  if (options.strict) {
    if (const int status = check_clean(disk, script); status != kSucceeded) return status;
  }
  if (!options.journal.empty() || options.atomic) return run_journalled(disk, script, options);
  report::Reporter console(report::console_policy(options.quiet));
  std::optional<report::Progress> progress;
  if (options.progress) console.show_progress(progress.emplace());
  const LinesOutcome lines = run_lines(disk, console, script, false);
  if (progress) progress->report_summary(script.name);
  if (lines.stop) {
    report_failure_of(name, stopped_plainly(lines));
    return stopped_status(lines);
  }
  return status_of(lines.first_failed == 0);
}

}  // namespace

int run_script(io::Disk& disk, const std::string& name, const RunOptions& options) {
  const int status = run_named_script(disk, name, options);
  if (options.dry_run) report::report_dry_run_end();
  return status;
}

int undo_run(io::Disk& disk, const std::string& journal, journal::UndoOptions options) {
  switch (journal::undo_journal(disk, journal, options)) {
    case journal::UndoOutcome::Undone:
      report::print_undone(journal, report::Undone::Whole);
      break;
    case journal::UndoOutcome::UndoneUnfinished:
      report::print_undone(journal, report::Undone::WholeOfUnfinishedRun);
      break;
    case journal::UndoOutcome::UndoneOverEdits:
      report::print_undone(journal, report::Undone::OverLaterEdits);
      break;
    case journal::UndoOutcome::Refused:
    case journal::UndoOutcome::Failed:
      return kSomethingFailed;
  }
  return report::flush_console() ? kSucceeded : kSomethingFailed;
}

}  // namespace quilbor
