// What a line does to files. Every change that a line makes, and every read
// it makes to decide one, goes through here, on the files of the line's run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "fileio/file_access.h"
#include "fileio/line_run.h"
#include "platform/platform.h"

namespace quilbor {

// As platform::read, platform::write and platform::copy.
platform::IoResult read(LineRun& run, OpenFile& file, std::uint64_t position,
                        std::span<std::byte> into);
platform::IoResult write(LineRun& run, OpenFile& file, std::uint64_t position,
                         std::span<const std::byte> from);
platform::IoResult copy(LineRun& run, OpenFile& from, std::uint64_t from_position, OpenFile& to,
                        std::uint64_t to_position, std::size_t count);

// Sets the file's length: bytes past the old end read as zeros.
std::error_code resize(LineRun& run, OpenFile& file, std::uint64_t length);

// Closes a file the line wrote, reporting what the system could not keep:
// says whether it kept everything.
bool close_written(LineRun& run, OpenFile& file, std::string_view script_path);

// Makes one folder; one that exists already gives std::errc::file_exists.
std::error_code create_directory(LineRun& run, const std::string& path);

// Whether `path` names the open file, under this or any other name.
bool is_same_file(LineRun& run, const std::string& path, const OpenFile& file);

// Bytes of a file, read through a read-only mapping of them.
struct SourceWindow {
  platform::MappedFile mapping;
  std::size_t length = 0;
};

// Maps `length` bytes of `source` from `position` on, which must lie within
// it; on failure sets `error`.
SourceWindow map_window(LineRun& run, const OpenFile& source, std::uint64_t position,
                        std::size_t length, std::error_code& error);

// Writes the window's bytes into `file` at `position`.
platform::IoResult write(LineRun& run, OpenFile& file, std::uint64_t position,
                         const SourceWindow& window);

}  // namespace quilbor
