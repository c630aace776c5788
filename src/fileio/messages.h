// Everything Quilbor tells its user: the console lines, the message boxes,
// and its own one-line diagnostics on stderr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quilbor {

inline constexpr std::string_view kFileNotExist = "File not exist";
inline constexpr std::string_view kInputFileTooBig = "Input File Too Big To Insert!";
// Says that there is not enough virtual memory, in the 8-bit text that the
// system's message boxes show.
extern const std::string_view kNotEnoughVirtualMemory;
inline constexpr std::string_view kErrorCaption = "Error";

// One script line as the reports see it: where it is, and whether anything
// it did failed.
struct LineReport {
  // The script as the command line names it.
  std::string_view script;
  std::size_t line_number;  // counted from 1
  bool failed = false;
};

// A modal box, or where the system shows none, the line
// "quilbor: SCRIPT:N: <caption>: <text>" on stderr, which holds the run until
// Enter is pressed when a person is at the terminal. The line has failed.
void show_error_box(LineReport& report, std::string_view text, std::string_view caption);

// "quilbor: SCRIPT:N: <what>: <why>" on stderr; the line has failed.
void report_failure(LineReport& report, std::string_view what, std::string_view why);

// "quilbor: SCRIPT:N: <why>" on stderr, about the script's text rather than
// what a line did; the line has failed.
void report_script_text(LineReport& report, std::string_view why);

// "quilbor: SCRIPT: <why>" on stderr, for a script that cannot be read.
void report_script_failure(std::string_view script, std::string_view why);

// "quilbor: <what>" and the way to the help on stderr, for a command line
// that cannot be run.
void report_usage_error(std::string_view what);

// Sends the console lines on their way; says on stderr when they could not
// all be written, and then gives false.
bool flush_console();

// A number in a diagnostic, written as scripts write numbers: "0x1F".
std::string hex_number(std::uint64_t value);

void print_banner();
void print_usage();
void print_version();
void print_clear_chunk(int chunk_number);
void print_insert_chunk(int chunk_number);
void print_inserted(std::string_view container_path, std::string_view external_path);
void print_cleared();
void print_ripped();
void print_level_inserted();
void print_mipmap_inserted();

}  // namespace quilbor
