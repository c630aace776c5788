// The fixed ways in which Quilbor opens files.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "fileio/messages.h"
#include "platform/platform.h"

namespace quilbor {

// Containers are made writable before they are opened, also by the kind that
// only reads them, and also when the open then fails. Every kind but Script
// refuses FIFOs and sockets at once, rather than wait for their other end.
enum class FileAccessKind {
  // The script: read, others may only read; must exist; may be a pipe or a
  // FIFO, read to its end.
  Script,
  // An external file read by a command: read, others may only read; must
  // exist.
  Source,
  // A container written in place: write, others may read and write; must
  // exist, never truncated.
  Target,
  // A container written in place or made: write, others may read and write;
  // created empty when missing, never truncated.
  TargetOrCreate,
  // A container read by a rip: read, others may read and write; must exist.
  RipSource,
  // A file a rip writes: write, others may read and write; created empty
  // when missing, never truncated (the rip cuts it to its length).
  RipOutput,
  // A level file read back into a container: read, others may read and
  // write; must exist.
  LevelInput,
};

platform::File open_file(const std::string& path, FileAccessKind kind, std::error_code& error);

// The opens of a command line, for a path word as the script wrote it. On
// failure they give a closed File and report it; the line has failed.

// A container: one that cannot be opened shows "File not exist"; a FIFO or
// socket gets a diagnostic.
platform::File open_container(std::string_view script_path, FileAccessKind kind,
                              LineReport& report);
// An external file, as Source: one that cannot be opened gets a diagnostic.
platform::File open_external_file(std::string_view script_path, LineReport& report);

// Closes a file the line wrote, reporting what the system could not keep.
bool close_written(platform::File& file, std::string_view script_path, LineReport& report);

}  // namespace quilbor
