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
  script_length_ = script.size();
  line_failed_ = false;
  partly_written_.clear();
  if (progress_ != nullptr) progress_->begin_line(place_);
}

void Reporter::end_line() {
  if (progress_ != nullptr) progress_->end_line(line_failed_);
}

void Reporter::console(std::string_view text) {
  if (policy_.console_lines) print(text);
}

void Reporter::chunk(std::string_view text) {
  if (policy_.chunk_lines) print(text);
}

void Reporter::message(std::string_view text, std::string_view caption, std::string_view reason) {
  line_failed_ = true;
  if (!policy_.diagnostics) return;
  // What the line printed before belongs before the box.
  std::fflush(stdout);
  show_message(text, caption, reason);
}

void Reporter::failure(std::string_view what, std::string_view why) {
  line_failed_ = true;
  if (policy_.diagnostics) write_diagnostic_line({place_, what, why});
}

void Reporter::script_text(std::string_view why) {
  line_failed_ = true;
  if (policy_.diagnostics) write_diagnostic_line({place_, why});
}

void Reporter::failure_of(std::string_view file, std::string_view why) {
  if (policy_.diagnostics) write_diagnostic_line({file, why});
}

void Reporter::note(std::string_view text) {
  if (!policy_.notes) return;
  ++notes_;
  write_diagnostic_line({place_, "note", text});
}

void Reporter::show_message(std::string_view text, std::string_view caption,
                            std::string_view reason) {
  if (policy_.message_boxes && platform::show_message_window(text, caption)) return;
  write_diagnostic_line({place_, caption, message_line(text, reason)});
  // The box holds the run until the user has seen it; without a user at a
  // terminal there is nobody to wait for.
  if (!policy_.message_boxes || !platform::input_is_terminal()) return;
  write_stderr("(press Enter to go on)\n");
  wait_for_enter();
}

}  // namespace quilbor::report
