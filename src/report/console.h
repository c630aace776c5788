// What reaches the console, and in what order: text on stdout, Quilbor's
// own one-line diagnostics on stderr, and the progress line that stands at
// a terminal between them until the next text is written over it.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/platform.h"

namespace quilbor::report {

// Has what is written to files and pipes from here on hold names in `form`,
// the code of the script that names them; until then, the system's code
// page.
void write_names_as(platform::TextForm form);

// Text on stdout, as it is.
void print(std::string_view text);

// Text on stderr as it is, at once.
void write_stderr(std::string_view text);

// `parts` joined by ": " behind "quilbor: ", as one line on stderr, after
// what stdout holds so far.
void write_diagnostic_line(std::initializer_list<std::string_view> parts);

// "quilbor: FILE: <why>" on stderr, for what is not a script line's: a
// script that cannot be read, a journal.
void report_failure_of(std::string_view file, std::string_view why);

// A line that tells how far the run is: in place, written over the one
// before and over by whatever is written next, at a terminal; else a line
// of its own.
void show_progress_line(std::string_view text, bool in_place);

// Sends the console lines on their way; says on stderr when they could not
// all be written, and then gives false.
bool flush_console();

// Reads standard input up to the end of a line: the user pressed Enter.
void wait_for_enter();

// "Press Enter to close this window." on stderr, after what stdout holds,
// and waits for Enter.
void wait_before_closing();

}  // namespace quilbor::report
