#include "report/console.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <system_error>

namespace quilbor::report {
namespace {

// What a file or a pipe is given: the script's own code.
platform::TextForm text_form = platform::TextForm::SystemCodePage;

void write_out(std::FILE* stream, std::string_view text) {
  platform::write_text(stream, text, text_form);
}

// The length of the progress line that stands at the terminal, where the
// next text is written over it; 0 where none does.
std::size_t progress_line_length = 0;

void erase_progress_line() {
  if (progress_line_length == 0) return;
  std::string blank(1, '\r');
  blank.append(progress_line_length, ' ').push_back('\r');
  progress_line_length = 0;
  write_out(stderr, blank);
  std::fflush(stderr);
}

}  // namespace

void write_names_as(platform::TextForm form) { text_form = form; }

void print(std::string_view text) {
  // Console lines meet the progress line only on a terminal that shows
  // both; where stdout goes elsewhere, the progress line stays.
  static const bool shares_the_terminal = platform::output_is_terminal();
  if (shares_the_terminal) erase_progress_line();
  write_out(stdout, text);
}

void write_stderr(std::string_view text) {
  erase_progress_line();
  write_out(stderr, text);
  // Windows' C library buffers stderr when it is not a console.
  std::fflush(stderr);
}

void write_diagnostic_line(std::initializer_list<std::string_view> parts) {
  // What stdout holds so far happened first.
  std::fflush(stdout);
  std::string line = "quilbor";
  for (std::string_view part : parts) line.append(": ").append(part);
  line.push_back('\n');
  write_stderr(line);
}

void report_failure_of(std::string_view file, std::string_view why) {
  write_diagnostic_line({file, why});
}

void show_progress_line(std::string_view text, bool in_place) {
  // What stdout holds so far happened first.
  std::fflush(stdout);
  if (!in_place) return write_stderr(std::string(text).append("\n"));
  std::string line(1, '\r');
  line.append(text);
  if (text.size() < progress_line_length) line.append(progress_line_length - text.size(), ' ');
  write_out(stderr, line);
  std::fflush(stderr);
  progress_line_length = text.size();
}

bool flush_console() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
  const std::string why = std::error_code(errno, std::generic_category()).message();
  write_diagnostic_line({"standard output", why});
  return false;
}

void wait_for_enter() {
  for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
  }
}

void wait_before_closing() {
  std::fflush(stdout);
  write_stderr("Press Enter to close this window.\n");
  wait_for_enter();
}

}  // namespace quilbor::report
