/*
 * Writes the console lines to stdout and Quilbor's diagnostics to stderr, each diagnostic a single
 * "quilbor: ..." line written only after stdout has been flushed, so the two streams stay in
 * order. Functions that take a LineRun check its mode: a Plan run prints nothing, a dry run shows
 * no window and waits for nobody, and the failure reporters mark the line failed whether or not
 * they print. show_error_box tries a system window first in a real run, then falls back to a
 * stderr line and, when a person is at the terminal, waits for Enter.
 */
#include "fileio/messages.h"

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace quilbor {

#ifdef _WIN32
// Windows-1251.
const std::string_view kNotEnoughVirtualMemory =
    "\xCD\xE5 \xF5\xE2\xE0\xF2\xE0\xE5\xF2 \xE2\xE8\xF0\xF2\xF3\xE0\xEB\xFC\xED\xEE\xE9 "
    "\xEF\xE0\xEC\xFF\xF2\xE8!!!!";
#else
// UTF-8, for the terminal.
const std::string_view kNotEnoughVirtualMemory = "Не хватает виртуальной памяти!!!!";
#endif

namespace {

// fwrite with an explicit size, so the text needs no terminating null.
void print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void write_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  // Windows' C library buffers stderr when it is not a console.
  std::fflush(stderr);
}

// `parts` joined by ": " behind "quilbor: ", as one line on stderr.
void write_diagnostic(std::initializer_list<std::string_view> parts) {
  // What stdout holds so far happened first.
  std::fflush(stdout);
  // The parts {"s.txt:3", "Error", "File not exist"} give "quilbor: s.txt:3: Error: File not
  // exist".
  std::string line = "quilbor";
  for (std::string_view part : parts) line.append(": ").append(part);
  line.push_back('\n');
  write_line(line);
}

// Only Plan is silent; a Dry run prints like a real one.
bool is_silent(const LineRun& run) { return run.state.mode == RunMode::Plan; }

void print(const LineRun& run, std::string_view text) {
  if (!is_silent(run)) print(text);
}

// "SCRIPT:N", the place editors jump to.
std::string place_of(const LineRun& run) {
  std::string place(run.script);
  return place.append(":").append(std::to_string(run.line_number));
}

// Reads standard input up to the end of a line.
void wait_for_enter() {
  // Throws away whatever was typed up to Enter; EOF also ends the wait, so a closed stdin cannot
  // hang the run.
  for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
  }
}

}  // namespace

void show_error_box(LineRun& run, std::string_view text, std::string_view caption) {
  // Marked before the silence check, so a Plan run still learns that the line failed.
  run.failed = true;
  if (is_silent(run)) return;
  // What the line printed before belongs before the box.
  std::fflush(stdout);
  // A window that could not be shown falls through to the stderr line.
  if (!is_dry(run) && platform::show_message_window(text, caption)) return;
  write_diagnostic({place_of(run), caption, text});
  // The box holds the run until the user has seen it; without a user at a
  // terminal there is nobody to wait for, and a dry run waits for nobody.
  if (is_dry(run) || !platform::input_is_terminal()) return;
  write_line("(press Enter to go on)\n");
  wait_for_enter();
}

void report_failure(LineRun& run, std::string_view what, std::string_view why) {
  // As with the box, the failure is recorded even when nothing is printed.
  run.failed = true;
  if (!is_silent(run)) write_diagnostic({place_of(run), what, why});
}

void report_script_text(LineRun& run, std::string_view why) {
  run.failed = true;
  if (!is_silent(run)) write_diagnostic({place_of(run), why});
}

void report_note(LineRun& run, std::string_view text) {
  // A note leaves run.failed untouched.
  if (!is_silent(run)) write_diagnostic({place_of(run), "note", text});
}

void report_failure_of(std::string_view file, std::string_view why) {
  write_diagnostic({file, why});
}

void report_usage_error(std::string_view what) {
  write_diagnostic({what});
  write_line("Try 'quilbor --help' for more information.\n");
}

bool flush_console() {
  // ferror also catches a write to stdout that failed earlier, which a flush that succeeds now
  // would not show.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
  // errno is read right after the failing flush, before anything else can change it.
  const std::string why = std::error_code(errno, std::generic_category()).message();
  write_diagnostic({"standard output", why});
  return false;
}

std::string hex_number(std::uint64_t value) {
  // "0x", up to 16 hex digits and the null: 31 gives "0x1F".
  char text[19];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

void print_banner() { print("Quilbor\n  Usage - Quilbor <Script>\n"); }

void print_usage() {
  print(
      "Usage: quilbor [OPTION]... SCRIPT\n"
      "       quilbor --undo JOURNAL\n"
      "Patch and extract byte ranges of container files, as the lines of SCRIPT say.\n"
      "With SCRIPT -, read the script from standard input.\n"
      "\n"
      "  -n, --dry-run       check the script against its files and print what a run\n"
      "                      would print, with notes, changing no file\n"
      "  -j, --journal=FILE  save in FILE, before the run changes anything, what puts\n"
      "                      every file back; FILE must not exist\n"
      "      --atomic        undo the whole run when a line fails (with a journal\n"
      "                      beside the script when -j names none)\n"
      "      --undo=JOURNAL  put every file back as it was before the journal's run\n"
      "      --force         with --undo: put back also files changed since the run\n"
      "  -h, --help          show this help and exit\n"
      "  -V, --version       show the version and exit\n"
      "\n"
      "Exit status:\n"
      "  0    every line that ran did what it said\n"
      "  1    a line failed, text of the script did not run, or the console failed\n"
      "  2    the command line is wrong, or names a journal that cannot be used\n"
      "  22   the script cannot be read\n"
      "  255  no script was given\n"
      "\n"
      "The manual: man quilbor, or README.md beside the program.\n");
}

void print_version() { print("quilbor " QUILBOR_VERSION "\n"); }

// Takes no LineRun, so no run mode silences it.
void print_undone(std::string_view journal, bool run_had_finished) {
  print(journal);
  print(run_had_finished ? " - Undone: every file is as it was before the run\n"
                         : " - Undone: every file is as it was before the run, which had not "
                           "finished\n");
}

void print_clear_chunk(LineRun& run, std::uint64_t chunk_number) {
  // Goes through stdout's own buffer like print, with "\r\n" written as it stands.
  if (!is_silent(run))
    std::printf("Clear chunk %llu\r\n", static_cast<unsigned long long>(chunk_number));
}

void print_insert_chunk(LineRun& run, std::uint64_t chunk_number) {
  if (!is_silent(run)) {
    std::printf("Insert chunk %llu\r\n", static_cast<unsigned long long>(chunk_number));
  }
}

// Each part is checked against Plan on its own, so a silent run writes none of the four.
void print_inserted(LineRun& run, std::string_view container_path, std::string_view external_path) {
  print(run, container_path);
  print(run, " - ");
  print(run, external_path);
  print(run, " - Inserted\n");
}

void print_cleared(LineRun& run) { print(run, "Cleared\r\n"); }

void print_ripped(LineRun& run) { print(run, "RIPPED\r\n"); }

void print_level_inserted(LineRun& run) { print(run, "INSERTED\r\n"); }

void print_mipmap_inserted(LineRun& run) { print(run, "MIPMAP INSERTED\r\n"); }

}  // namespace quilbor
