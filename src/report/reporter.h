// How a run tells its user what its lines do: a real run on the console,
// with its message boxes; a dry run with its messages as lines and notes of
// its own; the plan of a journal not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "report/progress.h"

namespace quilbor::report {

class Reporter {
 public:
  // A quiet reporter prints no chunk lines.
  explicit Reporter(bool quiet = false) : quiet_(quiet) {}
  virtual ~Reporter() = default;

  // The line about to run, as diagnostics name it: "SCRIPT:N".
  void begin_line(std::string_view script, std::size_t number);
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
  void console(std::string_view text) { write_console(text); }
  // A chunk line of the console catalogue, which a quiet run leaves out.
  void chunk(std::string_view text) {
    if (!quiet_) write_console(text);
  }
  // A modal message box, or its line where none is shown, which gives
  // `reason` after the text, in parentheses; the line has failed.
  void message(std::string_view text, std::string_view caption, std::string_view reason);
  // "quilbor: SCRIPT:N: <what>: <why>" on stderr; the line has failed.
  void failure(std::string_view what, std::string_view why);
  // "quilbor: SCRIPT:N: <why>" on stderr, about the script's text rather
  // than what the line did; the line has failed.
  void script_text(std::string_view why);
  // "quilbor: FILE: <why>" on stderr, about the run rather than a line.
  void failure_of(std::string_view file, std::string_view why) { write_diagnostic({file, why}); }
  // "quilbor: SCRIPT:N: note: <text>" on stderr: what a dry run sees that
  // the user may want to know. The line has not failed.
  void note(std::string_view text);
  // Whether notes reach the user, so that a note that takes work to make is
  // made only then.
  virtual bool takes_notes() const = 0;
  // The notes that reached the user so far.
  std::size_t notes() const { return notes_; }

 protected:
  virtual void write_console(std::string_view text) = 0;
  virtual void write_diagnostic(std::initializer_list<std::string_view> parts) = 0;
  virtual void show_message(std::string_view place, std::string_view text, std::string_view caption,
                            std::string_view reason) = 0;

 private:
  std::string place_;
  bool line_failed_ = false;
  std::string partly_written_;
  bool quiet_;
  std::size_t notes_ = 0;
  Progress* progress_ = nullptr;
};

// A real run: console lines on stdout, diagnostics on stderr, messages as
// modal boxes, or as lines that wait for Enter at a terminal.
class ConsoleReporter final : public Reporter {
 public:
  using Reporter::Reporter;
  bool takes_notes() const override { return false; }

 protected:
  void write_console(std::string_view text) override;
  void write_diagnostic(std::initializer_list<std::string_view> parts) override;
  void show_message(std::string_view place, std::string_view text, std::string_view caption,
                    std::string_view reason) override;
};

// A dry run: what a real run prints, its messages as lines that wait for
// nobody, and notes.
class DryRunReporter final : public Reporter {
 public:
  using Reporter::Reporter;
  bool takes_notes() const override { return true; }

 protected:
  void write_console(std::string_view text) override;
  void write_diagnostic(std::initializer_list<std::string_view> parts) override;
  void show_message(std::string_view place, std::string_view text, std::string_view caption,
                    std::string_view reason) override;
};

// The check of a strict run before its first line: a dry run that prints
// its messages, diagnostics and notes, but no console line.
class CheckReporter final : public Reporter {
 public:
  bool takes_notes() const override { return true; }

 protected:
  void write_console(std::string_view) override {}
  void write_diagnostic(std::initializer_list<std::string_view> parts) override;
  void show_message(std::string_view place, std::string_view text, std::string_view caption,
                    std::string_view reason) override;
};

// The plan of a journal: a dry run that prints nothing.
class SilentReporter final : public Reporter {
 public:
  bool takes_notes() const override { return false; }

 protected:
  void write_console(std::string_view) override {}
  void write_diagnostic(std::initializer_list<std::string_view>) override {}
  void show_message(std::string_view, std::string_view, std::string_view,
                    std::string_view) override {}
};

}  // namespace quilbor::report
