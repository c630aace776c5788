// The opens and closes of a command's files, and what a line says when a
// call to them fails.
#pragma once

#include <string_view>
#include <system_error>

#include "commands/line_run.h"
#include "io/files.h"

namespace quilbor {

// Opens a container, named as the script writes it, by `kind`: one that
// cannot be opened shows "File not exist", and a FIFO or socket gets a
// diagnostic. On failure gives a closed file; the line has failed.
io::OpenFile open_container(LineRun& run, std::string_view script_path, io::FileAccessKind kind);

// Opens an external file as Source: one that cannot be opened gets a
// diagnostic. On failure gives a closed file; the line has failed.
io::OpenFile open_external_file(LineRun& run, std::string_view script_path);

// Opens the bytes of a container the line has open to write, for reading,
// as TargetBytes: one that cannot be opened gets a diagnostic. On failure
// gives a closed file; the line has failed.
io::OpenFile open_container_bytes(LineRun& run, std::string_view script_path);

// Closes a file the line wrote, reporting what the system could not keep.
Step close_written(LineRun& run, io::OpenFile& file, std::string_view script_path);

// Reports why a call on `what` failed, unless what sits below the line has
// told it already, as a journal that could not hold what puts a change
// back: one failure is told once.
void report_error(LineRun& run, std::string_view what, const std::error_code& error);

}  // namespace quilbor
