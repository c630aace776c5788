/*
 * Writes everything the user is shown: text on stdout, one-line diagnostics on stderr that begin
 * "quilbor: ", a progress line that stands on stderr at a terminal, and the lines a script line
 * sends through its Reporter. Two pieces of file-wide state tie the writers together: the text
 * form passed to every platform::write_text call, and the length of the standing progress line.
 * print and write_stderr erase that line before writing, and diagnostics flush stdout first, so
 * stderr never overtakes what was printed earlier.
 */
#include "report/messages.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace quilbor::report {

const std::string_view kNotEnoughVirtualMemory = "Не хватает виртуальной памяти!!!!";

namespace {

// What a file or a pipe is given: the script's own code.
platform::TextForm text_form = platform::TextForm::SystemCodePage;

// Every write from this file passes through here, so a form set by write_names_as holds for stdout
// and stderr alike.
void write_out(std::FILE* stream, std::string_view text) {
  platform::write_text(stream, text, text_form);
}

// The length of the progress line that stands at the terminal, where the
// next text is written over it; 0 where none does.
std::size_t progress_line_length = 0;

// A carriage return, as many spaces as the line had, and a carriage return leave the cursor at the
// start of a blank line; the length is zeroed first, so a second call writes nothing.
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

void show_progress_line(std::string_view text, bool in_place) {
  // What stdout holds so far happened first.
  std::fflush(stdout);
  // A line of its own: write_stderr erases any standing line and leaves the length at 0, so
  // nothing later is padded against it.
  if (!in_place) return write_stderr(std::string(text).append("\n"));
  std::string line(1, '\r');
  line.append(text);
  // Pads over the tail of a longer line before it: after a 30-character line, a 20-character one
  // gets 10 spaces.
  if (text.size() < progress_line_length) line.append(progress_line_length - text.size(), ' ');
  write_out(stderr, line);
  std::fflush(stderr);
  progress_line_length = text.size();
}

void write_diagnostic_line(std::initializer_list<std::string_view> parts) {
  // What stdout holds so far happened first.
  std::fflush(stdout);
  std::string line = "quilbor";
  // {"a.txt", "not found"} gives "quilbor: a.txt: not found"; an empty list gives "quilbor" alone.
  for (std::string_view part : parts) line.append(": ").append(part);
  line.push_back('\n');
  write_stderr(line);
}

void report_failure_of(std::string_view file, std::string_view why) {
  write_diagnostic_line({file, why});
}

void report_usage_error(std::string_view what) {
  write_diagnostic_line({what});
  write_stderr("Try 'quilbor --help' for more information.\n");
}

bool flush_console() {
  // A failed earlier write stays in the stream's error flag, so ferror catches it even when this
  // fflush succeeds.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
  const std::string why = std::error_code(errno, std::generic_category()).message();
  write_diagnostic_line({"standard output", why});
  return false;
}

void wait_for_enter() {
  // Stops at end of file as well, so a closed stdin does not leave it waiting.
  for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
  }
}

void wait_before_closing() {
  std::fflush(stdout);
  write_stderr("Press Enter to close this window.\n");
  wait_for_enter();
}

std::string hex_number(std::uint64_t value) {
  char text[19];
  // 19 bytes hold "0x", up to 16 hex digits of a 64-bit value and the terminating NUL.
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

void note_check_taken_to_hold(Reporter& report, std::string_view path) {
  report.note(std::string(path).append(
      ": the check needs bytes that earlier lines would change, and a dry run moves no data: it "
      "is taken to hold"));
}

void report_dry_run_would(std::string_view what, std::string_view path) {
  std::string would = "would ";
  would.append(what).append(" ").append(path);
  write_diagnostic_line({"dry run", would});
}

void report_dry_run_end() { write_diagnostic_line({"dry run", "no file was changed"}); }

std::string decimal_hint(std::uint64_t value) {
  // A single digit reads the same in both bases, so there is nothing to say.
  if (value < 10) return {};
  // Its hexadecimal digits are the digits the script wrote; sixteen
  // decimal digits always fit 64 bits.
  const std::string digits = hex_number(value).substr(2);
  // A script's "100" was read as 0x100; its digits "100" give decimal 100, and the hint ends "it
  // would be 0x64".
  std::uint64_t decimal = 0;
  for (const char digit : digits) decimal = decimal * 10 + static_cast<std::uint64_t>(digit - '0');
  return digits + " is read as hexadecimal (" + hex_number(value) +
         "); as a decimal number it would be " + hex_number(decimal);
}

std::string not_opened_reason(std::string_view path, std::error_code error) {
  std::string reason = error.message();
  // The folder is added only for a relative path that names nothing; for an absolute path or any
  // other error, the system's reason stands alone.
  if (error != std::errc::no_such_file_or_directory ||
      !std::filesystem::path(platform::native_path(path)).is_relative()) {
    return reason;
  }
  std::error_code unknown;
  const std::string folder = platform::current_folder(unknown);
  // If the current folder cannot be found, the hint is dropped but the reason is kept.
  if (unknown) return reason;
  return reason + "; paths are relative to the current folder, " + folder;
}

void print_undone(std::string_view journal, Undone undone) {
  print(journal);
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

namespace {

std::string chunk_line(std::string_view what, std::uint64_t chunk_number) {
  char line[48];
  std::snprintf(line, sizeof line, "%.*s chunk %llu\r\n", static_cast<int>(what.size()),
                what.data(), static_cast<unsigned long long>(chunk_number));
  // The buffer is ample: "Insert chunk " with the largest 64-bit number and "\r\n" takes 35
  // characters.
  return line;
}

}  // namespace

void print_clear_chunk(Reporter& report, std::uint64_t chunk_number) {
  report.chunk(chunk_line("Clear", chunk_number));
}

void print_insert_chunk(Reporter& report, std::uint64_t chunk_number) {
  report.chunk(chunk_line("Insert", chunk_number));
}

void print_inserted(Reporter& report, std::string_view container_path,
                    std::string_view external_path) {
  std::string line(container_path);
  line.append(" - ").append(external_path).append(" - Inserted\n");
  report.console(line);
}

void print_cleared(Reporter& report) { report.console("Cleared\r\n"); }

void print_ripped(Reporter& report) { report.console("RIPPED\r\n"); }

void print_level_inserted(Reporter& report) { report.console("INSERTED\r\n"); }

void print_mipmap_inserted(Reporter& report) { report.console("MIPMAP INSERTED\r\n"); }

}  // namespace quilbor::report
