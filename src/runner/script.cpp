#include "runner/script.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace quilbor {

namespace {

io::OpenFile open_script(io::Disk& disk, const std::string& path, std::error_code& error) {
  if (path == "-") return disk.open_standard_input(error);
  return disk.open(path, io::FileAccessKind::Script, error);
}

}  // namespace

std::string load_script(io::Disk& disk, const std::string& path, std::error_code& error) {
  io::OpenFile file = open_script(disk, path, error);
  if (error) return {};
  const std::uint64_t size = file.size_when_opened();
  if (size >= std::numeric_limits<std::size_t>::max()) {
    error = std::make_error_code(std::errc::file_too_large);
    return {};
  }
  // The size is a guess: pipes and the system's own files say 0, and a
  // script may change while it is read. One byte more shows the end at once.
  std::string script(static_cast<std::size_t>(size) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == script.size()) script.resize(2 * script.size());
    const auto into = std::as_writable_bytes(std::span(script)).subspan(filled);
    const platform::IoResult got = disk.read_on(file, into);
    if (got.error) {
      error = got.error;
      return {};
    }
    if (got.bytes == 0) break;
    filled += got.bytes;
  }
  script.resize(filled);
  return script;
}

}  // namespace quilbor
