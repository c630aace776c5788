#include "report/messages.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace quilbor::report {

// Windows-1251 there, UTF-8 for the terminal elsewhere.
const std::string_view kNotEnoughVirtualMemory = platform::kNotEnoughVirtualMemory;

void print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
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

void report_usage_error(std::string_view what) {
  write_diagnostic_line({what});
  write_stderr("Try 'quilbor --help' for more information.\n");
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

std::string hex_number(std::uint64_t value) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string digest_word(const platform::Sha256Digest& digest) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string word;
  for (const std::byte b : digest) {
    word.push_back(kDigits[std::to_integer<unsigned>(b) >> 4]);
    word.push_back(kDigits[std::to_integer<unsigned>(b) & 0xF]);
  }
  return word;
}

void print_undone(std::string_view journal, bool run_had_finished) {
  print(journal);
  print(run_had_finished ? " - Undone: every file is as it was before the run\n"
                         : " - Undone: every file is as it was before the run, which had not "
                           "finished\n");
}

namespace {

std::string chunk_line(std::string_view what, std::uint64_t chunk_number) {
  char line[48];
  std::snprintf(line, sizeof line, "%.*s chunk %llu\r\n", static_cast<int>(what.size()),
                what.data(), static_cast<unsigned long long>(chunk_number));
  return line;
}

}  // namespace

void print_clear_chunk(Reporter& report, std::uint64_t chunk_number) {
  report.console(chunk_line("Clear", chunk_number));
}

void print_insert_chunk(Reporter& report, std::uint64_t chunk_number) {
  report.console(chunk_line("Insert", chunk_number));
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
