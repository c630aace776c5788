#include "report/reporter.h"

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "report/console.h"

namespace quilbor::report {
namespace {

// A message as a line: its text as a box shows it, which users know and
// search for, then why.
std::string message_line(std::string_view text, std::string_view reason) {
  std::string line(text);
  if (!reason.empty()) line.append(" (").append(reason).append(")");
  return line;
}

}  // namespace

void Reporter::begin_line(std::string_view script, std::size_t number) {
  place_.assign(script).append(":").append(std::to_string(number));
  line_failed_ = false;
  partly_written_.clear();
  if (progress_ != nullptr) progress_->begin_line(place_);
}

void Reporter::end_line() {
  if (progress_ != nullptr) progress_->end_line(line_failed_);
}

void Reporter::message(std::string_view text, std::string_view caption, std::string_view reason) {
  line_failed_ = true;
  // What the line printed before belongs before the box.
  std::fflush(stdout);
  show_message(place_, text, caption, reason);
}

void Reporter::failure(std::string_view what, std::string_view why) {
  line_failed_ = true;
  write_diagnostic({place_, what, why});
}

void Reporter::script_text(std::string_view why) {
  line_failed_ = true;
  write_diagnostic({place_, why});
}

void Reporter::note(std::string_view text) {
  if (!takes_notes()) return;
  ++notes_;
  write_diagnostic({place_, "note", text});
}

void ConsoleReporter::write_console(std::string_view text) { print(text); }

void ConsoleReporter::write_diagnostic(std::initializer_list<std::string_view> parts) {
  write_diagnostic_line(parts);
}

void ConsoleReporter::show_message(std::string_view place, std::string_view text,
                                   std::string_view caption, std::string_view reason) {
  if (platform::show_message_window(text, caption)) return;
  write_diagnostic_line({place, caption, message_line(text, reason)});
  // The box holds the run until the user has seen it; without a user at a
  // terminal there is nobody to wait for.
  if (!platform::input_is_terminal()) return;
  write_stderr("(press Enter to go on)\n");
  wait_for_enter();
}

void DryRunReporter::write_console(std::string_view text) { print(text); }

void DryRunReporter::write_diagnostic(std::initializer_list<std::string_view> parts) {
  write_diagnostic_line(parts);
}

void DryRunReporter::show_message(std::string_view place, std::string_view text,
                                  std::string_view caption, std::string_view reason) {
  write_diagnostic_line({place, caption, message_line(text, reason)});
}

void CheckReporter::write_diagnostic(std::initializer_list<std::string_view> parts) {
  write_diagnostic_line(parts);
}

void CheckReporter::show_message(std::string_view place, std::string_view text,
                                 std::string_view caption, std::string_view reason) {
  write_diagnostic_line({place, caption, message_line(text, reason)});
}

}  // namespace quilbor::report
