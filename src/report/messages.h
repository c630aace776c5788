// Everything Quilbor tells its user: the console lines, the message boxes,
// and its own one-line diagnostics on stderr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/platform.h"
#include "report/reporter.h"

namespace quilbor::report {

inline constexpr std::string_view kFileNotExist = "File not exist";
inline constexpr std::string_view kInputFileTooBig = "Input File Too Big To Insert!";
// Says that there is not enough virtual memory, in Russian.
extern const std::string_view kNotEnoughVirtualMemory;
inline constexpr std::string_view kErrorCaption = "Error";

// Has what is written to files and pipes from here on hold names in `form`,
// the code of the script that names them; until then, the system's code
// page.
void write_names_as(platform::TextForm form);

// `parts` joined by ": " behind "quilbor: ", as one line on stderr, after
// what stdout holds so far.
void write_diagnostic_line(std::initializer_list<std::string_view> parts);

// Text on stderr as it is, at once.
void write_stderr(std::string_view text);

// A line that tells how far the run is: in place, written over the one
// before and over by whatever is written next, at a terminal; else a line
// of its own.
void show_progress_line(std::string_view text, bool in_place);

// "quilbor: FILE: <why>" on stderr, for what is not a script line's: a
// script that cannot be read, a journal.
void report_failure_of(std::string_view file, std::string_view why);

// "quilbor: <what>" and the way to the help on stderr, for a command line
// that cannot be run.
void report_usage_error(std::string_view what);

// Sends the console lines on their way; says on stderr when they could not
// all be written, and then gives false.
bool flush_console();

// Reads standard input up to the end of a line: the user pressed Enter.
void wait_for_enter();

// "Press Enter to close this window." on stderr, after what stdout holds,
// and waits for Enter.
void wait_before_closing();

// Text on stdout, as it is.
void print(std::string_view text);

// A number in a diagnostic, written as scripts write numbers: "0x1F".
std::string hex_number(std::uint64_t value);

// For a number that a script wrote in decimal digits alone, and that lies
// past a file's end: that it was read as hexadecimal, and what it would be
// as a decimal number. Empty where the two readings agree.
std::string decimal_hint(std::uint64_t value);

// Why a file named as a script names it could not be opened: the system's
// reason and, for a path from the current folder that names nothing, that
// folder.
std::string not_opened_reason(std::string_view path, std::error_code error);

// What a dry run's lines would do to the file or folder at `path`:
// "quilbor: dry run: would <what> <path>" on stderr.
void report_dry_run_would(std::string_view what, std::string_view path);

// The last line of every dry run, on stderr, so that it is not taken for
// a run.
void report_dry_run_end();

// What an undo put back.
enum class Undone {
  // Every file, of a run that had finished.
  Whole,
  // Every file, of a run that had not finished.
  WholeOfUnfinishedRun,
  // What the run changed, in files edited since, which keep their other
  // edits.
  OverLaterEdits,
};

// An undo's closing line on stdout.
void print_undone(std::string_view journal, Undone undone);

// A dry run's note on a check of bytes that earlier lines would change,
// which it cannot make without moving data.
void note_check_taken_to_hold(Reporter& report, std::string_view path);

// A line's console lines.
void print_clear_chunk(Reporter& report, std::uint64_t chunk_number);
void print_insert_chunk(Reporter& report, std::uint64_t chunk_number);
void print_inserted(Reporter& report, std::string_view container_path,
                    std::string_view external_path);
void print_cleared(Reporter& report);
void print_ripped(Reporter& report);
void print_level_inserted(Reporter& report);
void print_mipmap_inserted(Reporter& report);

}  // namespace quilbor::report
