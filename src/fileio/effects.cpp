#include "fileio/effects.h"

#include "fileio/messages.h"

namespace quilbor {

platform::IoResult read(LineRun&, OpenFile& file, std::uint64_t position,
                        std::span<std::byte> into) {
  return platform::read(file.file, position, into);
}

platform::IoResult write(LineRun&, OpenFile& file, std::uint64_t position,
                         std::span<const std::byte> from) {
  return platform::write(file.file, position, from);
}

platform::IoResult copy(LineRun&, OpenFile& from, std::uint64_t from_position, OpenFile& to,
                        std::uint64_t to_position, std::size_t count) {
  return platform::copy(from.file, from_position, to.file, to_position, count);
}

std::error_code resize(LineRun&, OpenFile& file, std::uint64_t length) {
  return platform::resize(file.file, length);
}

bool close_written(LineRun& run, OpenFile& file, std::string_view script_path) {
  const std::error_code error = platform::close(file.file);
  if (error) report_failure(run, script_path, error.message());
  return !error;
}

std::error_code create_directory(LineRun&, const std::string& path) {
  return platform::create_directory(path);
}

bool is_same_file(LineRun&, const std::string& path, const OpenFile& file) {
  return platform::is_same_file(path, file.file);
}

SourceWindow map_window(LineRun&, const OpenFile& source, std::uint64_t position,
                        std::size_t length, std::error_code& error) {
  return {platform::map_read_only(source.file, position, length, error), length};
}

platform::IoResult write(LineRun& run, OpenFile& file, std::uint64_t position,
                         const SourceWindow& window) {
  return write(run, file, position, window.mapping.bytes());
}

}  // namespace quilbor
