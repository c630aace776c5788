// How a run tells its user what its lines do: a real run on the console,
// with its message boxes; a dry run with its messages as lines and notes of
// its own; the check of a strict run with no console line; the plan of a
// journal not at all. One Reporter serves them all, told by its policy
// which of its lines to write and how to show a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "report/progress.h"

namespace quilbor::report {

// What a reporter writes, the one thing in which runs report differently.
struct ReportPolicy {
  // The console catalogue, on stdout.
  bool console_lines = false;
  // Its chunk lines, which a quiet run leaves out.
  bool chunk_lines = false;
  // Diagnostics and messages, on stderr.
  bool diagnostics = false;
  // Messages as modal boxes, or as lines that wait for Enter at a terminal;
  // else as lines that wait for nobody.
  bool message_boxes = false;
  // What a dry run sees that the user may want to know.
  bool notes = false;
};

// A real run: console lines on stdout, diagnostics on stderr, messages as
// modal boxes, or as lines that wait for Enter at a terminal.
constexpr ReportPolicy console_policy(bool quiet) {
  return {.console_lines = true, .chunk_lines = !quiet, .diagnostics = true, .message_boxes = true};
}

// A dry run: what a real run prints, its messages as lines, and notes.
constexpr ReportPolicy dry_run_policy(bool quiet) {
  return {.console_lines = true, .chunk_lines = !quiet, .diagnostics = true, .notes = true};
}

// The check of a strict run before its first line, and --confine's: a dry
// run that prints its messages, diagnostics and notes, but no console line.
inline constexpr ReportPolicy kCheckPolicy = {.diagnostics = true, .notes = true};

// The plan of a journal, and the run through which --confine meets the
// script's paths: nothing at all.
inline constexpr ReportPolicy kSilentPolicy = {};

class Reporter {
 public:
  explicit Reporter(ReportPolicy policy) : policy_(policy) {}

  // The line about to run, as diagnostics name it: "SCRIPT:N".
  void begin_line(std::string_view script, std::size_t number);
  // The script whose line runs, as diagnostics name it.
  std::string_view script() const { return std::string_view(place_).substr(0, script_length_); }
  bool line_failed() const { return line_failed_; }
  // The line stopped while it wrote `file`, whose bytes are now partly old
  // and partly new.
  void left_partly_written(std::string_view file) { partly_written_.assign(file); }
  // The file the line left partly written, or nothing.
  const std::string& partly_written() const { return partly_written_; }
  // A line that named a command has run, as `progress` counts lines.
  void end_line();

  // Shows how far the lines are on `progress`, which lasts as long as the
  // reporter reports.
  void show_progress(Progress& progress) { progress_ = &progress; }
  bool shows_progress() const { return progress_ != nullptr; }
  // Progress shown at a terminal, where someone watches it move.
  bool shows_progress_in_place() const { return progress_ != nullptr && progress_->in_place(); }
  // The bytes the line is to move, and those it moved since it last said.
  void begin_work(std::uint64_t total) {
    if (progress_ != nullptr) progress_->begin_work(total);
  }
  void advance(std::uint64_t bytes) {
    if (progress_ != nullptr) progress_->advance(bytes);
  }

  // A line of the console catalogue.
  void console(std::string_view text);
  // A chunk line of the console catalogue, which a quiet run leaves out.
  void chunk(std::string_view text);
  // A modal message box, or its line where none is shown, which gives
  // `reason` after the text, in parentheses; the line has failed.
  void message(std::string_view text, std::string_view caption, std::string_view reason);
  // "quilbor: SCRIPT:N: <what>: <why>" on stderr; the line has failed.
  void failure(std::string_view what, std::string_view why);
  // "quilbor: SCRIPT:N: <why>" on stderr, about the script's text rather
  // than what the line did; the line has failed.
  void script_text(std::string_view why);
  // "quilbor: FILE: <why>" on stderr, about the run rather than a line.
  void failure_of(std::string_view file, std::string_view why);
  // "quilbor: SCRIPT:N: note: <text>" on stderr: what a dry run sees that
  // the user may want to know. The line has not failed.
  void note(std::string_view text);
  // Whether notes reach the user, so that a note that takes work to make is
  // made only then.
  bool takes_notes() const { return policy_.notes; }
  // The notes that reached the user so far.
  std::size_t notes() const { return notes_; }

 private:
  void show_message(std::string_view text, std::string_view caption, std::string_view reason);

  ReportPolicy policy_;
  std::string place_;
  std::size_t script_length_ = 0;
  bool line_failed_ = false;
  std::string partly_written_;
  std::size_t notes_ = 0;
  Progress* progress_ = nullptr;
};

}  // namespace quilbor::report
