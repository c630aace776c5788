// The fixed ways in which Quilbor opens files, and the small file operations
// that every command shares.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace quilbor {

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

// Makes a read-only container writable before it is opened. What follows
// does not depend on it: a container that stays locked fails at its open.
void reset_attributes(const std::string& path);

std::error_code seek_to(platform::File& file, std::uint64_t position);

}  // namespace quilbor
