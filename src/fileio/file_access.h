// The fixed ways in which Quilbor opens files, and the files a line opens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "fileio/file_model.h"
#include "fileio/line_run.h"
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

// A file that a line has open: on disk, or in the model of a dry run.
// Closes itself when it goes out of scope.
struct OpenFile {
  platform::File file{};
  ModelHandle model{};
  // The file's number in the journal of a journalled run.
  std::size_t journal_file = static_cast<std::size_t>(-1);

  bool is_open() const { return file.is_open() || model.is_open(); }
  // Its length when the line opened it.
  std::uint64_t size_when_opened() const {
    return model.is_open() ? model.holder().length_when_opened : file.size_when_opened();
  }
};

// The script, which no line opens.
platform::File open_script_file(const std::string& path, std::error_code& error);

// Opens `path` (in the system's own form) for the line; on failure gives a
// closed file and sets `error`.
OpenFile open_file(LineRun& run, const std::string& path, FileAccessKind kind,
                   std::error_code& error);

// The opens of a command line, for a path word as the script wrote it. On
// failure they give a closed file and report it; the line has failed.

// A container: one that cannot be opened shows "File not exist"; a FIFO or
// socket gets a diagnostic.
OpenFile open_container(LineRun& run, std::string_view script_path, FileAccessKind kind);
// An external file, as Source: one that cannot be opened gets a diagnostic.
OpenFile open_external_file(LineRun& run, std::string_view script_path);

}  // namespace quilbor
