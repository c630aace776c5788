// The fixed ways in which Quilbor opens files.
#pragma once

#include <string>
#include <system_error>

#include "platform/platform.h"

namespace quilbor {

// Containers are made writable before they are opened, also by the kind that
// only reads them, and also when the open then fails.
enum class FileAccessKind {
  // The script: read, others may only read; must exist.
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
};

platform::File open_file(const std::string& path, FileAccessKind kind, std::error_code& error);

}  // namespace quilbor
