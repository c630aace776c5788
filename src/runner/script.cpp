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

constexpr std::string_view kCrLf = "\r\n";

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

std::string_view without_byte_order_mark(std::string_view script) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  return script.starts_with(kByteOrderMark) ? script.substr(kByteOrderMark.size()) : script;
}

bool is_utf16(std::string_view script) {
  return script.starts_with("\xFF\xFE") || script.starts_with("\xFE\xFF");
}

std::string_view unended_text(std::string_view script) {
  const std::size_t last = script.rfind(kCrLf);
  return last == std::string_view::npos ? script : script.substr(last + kCrLf.size());
}

bool is_blank(std::string_view text) {
  return text.find_first_not_of(std::string_view(" \t\n\v\f\r\0", 7)) == std::string_view::npos;
}

std::string_view without_end_of_file_mark(std::string_view text) {
  const std::size_t mark = text.find('\x1A');
  if (mark == std::string_view::npos || !is_blank(text.substr(mark + 1))) return text;
  return text.substr(0, mark);
}

char inner_line_break(std::string_view line) {
  const std::size_t at = line.find_first_of("\r\n");
  if (at == std::string_view::npos || is_blank(line.substr(at + 1))) return '\0';
  return line[at];
}

std::vector<std::string_view> split_lines(std::string_view script) {
  std::vector<std::string_view> lines;
  std::size_t line_start = 0;
  std::size_t cr = script.find('\r');
  while (cr != std::string_view::npos && cr + 1 < script.size()) {
    if (script[cr + 1] != '\n') {
      cr = script.find('\r', cr + 1);
      continue;
    }
    const std::string_view line = script.substr(line_start, cr - line_start);
    lines.push_back(line.substr(0, line.find('\0')));
    line_start = cr + 2;
    cr = script.find('\r', line_start);
  }
  return lines;
}

}  // namespace quilbor
