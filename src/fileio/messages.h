// Everything Quilbor tells its user: the console lines, the message boxes,
// and its own one-line diagnostics on stderr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fileio/line_run.h"

namespace quilbor {

inline constexpr std::string_view kFileNotExist = "File not exist";
inline constexpr std::string_view kInputFileTooBig = "Input File Too Big To Insert!";
// Says that there is not enough virtual memory, in the 8-bit text that the
// system's message boxes show.
extern const std::string_view kNotEnoughVirtualMemory;
inline constexpr std::string_view kErrorCaption = "Error";

// A modal box, or where the system shows none, and in a dry run, the line
// "quilbor: SCRIPT:N: <caption>: <text>" on stderr, which holds a real run
// until Enter is pressed when a person is at the terminal. The line has
// failed.
void show_error_box(LineRun& run, std::string_view text, std::string_view caption);

// "quilbor: SCRIPT:N: <what>: <why>" on stderr; the line has failed.
void report_failure(LineRun& run, std::string_view what, std::string_view why);

// "quilbor: SCRIPT:N: <why>" on stderr, about the script's text rather than
// what a line did; the line has failed.
void report_script_text(LineRun& run, std::string_view why);

// "quilbor: SCRIPT:N: note: <text>" on stderr, in a dry run: what it sees
// that the user may want to know. The line has not failed.
void report_note(LineRun& run, std::string_view text);

// "quilbor: FILE: <why>" on stderr, for what is not a script line's: a
// script that cannot be read, a journal.
void report_failure_of(std::string_view file, std::string_view why);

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
// An undo that put every file back, of a run that had finished or not.
void print_undone(std::string_view journal, bool run_had_finished);

// A line's console lines. A run that plans prints none of what its lines
// say.
void print_clear_chunk(LineRun& run, std::uint64_t chunk_number);
void print_insert_chunk(LineRun& run, std::uint64_t chunk_number);
void print_inserted(LineRun& run, std::string_view container_path, std::string_view external_path);
void print_cleared(LineRun& run);
void print_ripped(LineRun& run);
void print_level_inserted(LineRun& run);
void print_mipmap_inserted(LineRun& run);

}  // namespace quilbor
