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

void print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// `parts` joined by ": " behind "quilbor: ", as one line on stderr.
void write_diagnostic(std::initializer_list<std::string_view> parts) {
  // What stdout holds so far happened first.
  std::fflush(stdout);
  std::string line = "quilbor";
  for (std::string_view part : parts) line.append(": ").append(part);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  // Windows' C library buffers stderr when it is not a console.
  std::fflush(stderr);
}

}  // namespace

void show_error_box(LineReport& report, std::string_view text, std::string_view caption) {
  // What the line printed before belongs before the box.
  std::fflush(stdout);
  platform::show_message_box(text, caption, report.line_number);
  report.failed = true;
}

void report_failure(LineReport& report, std::string_view what, std::string_view why) {
  write_diagnostic({"line " + std::to_string(report.line_number), what, why});
  report.failed = true;
}

void report_script_failure(std::string_view script_path, std::string_view why) {
  write_diagnostic({script_path, why});
}

bool flush_console() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
  const std::string why = std::error_code(errno, std::generic_category()).message();
  write_diagnostic({"standard output", why});
  return false;
}

std::string hex_number(std::uint64_t value) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

void print_banner() { print("Quilbor\n  Usage - Quilbor <Script>\n"); }

void print_clear_chunk(int chunk_number) { std::printf("Clear chunk %d\r\n", chunk_number); }

void print_insert_chunk(int chunk_number) { std::printf("Insert chunk %d\r\n", chunk_number); }

void print_inserted(std::string_view container_path, std::string_view external_path) {
  print(container_path);
  print(" - ");
  print(external_path);
  print(" - Inserted\n");
}

void print_cleared() { print("Cleared\r\n"); }

void print_ripped() { print("RIPPED\r\n"); }

void print_level_inserted() { print("INSERTED\r\n"); }

void print_mipmap_inserted() { print("MIPMAP INSERTED\r\n"); }

}  // namespace quilbor
