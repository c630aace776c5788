#include "commands/check/expect.h"

#include <optional>
#include <string>
#include <string_view>

#include "commands/container_range.h"
#include "io/paths.h"
#include "report/numbers.h"
#include "script/script_text.h"

namespace quilbor {
namespace {

// The range a line checks, as its diagnostics name it.
std::string range_checked(const ScriptLine& line) {
  if (line.size == kAllBits)
    return "its bytes from " + report::hex_number(line.offset) + " to its end";
  return report::hex_number(line.size) + " bytes at " + report::hex_number(line.offset);
}

// Whether `path` names the data file a made script keeps beside itself,
// SCRIPT.data, which it checks before anything else.
bool is_data_file_of(std::string_view script, const std::string& path) {
  return io::last_name(io::native_path(path)) == io::last_name(io::native_path(script)) + ".data";
}

// A check that does not hold: what it expected and what it found, then the
// hints on its numbers. A script's own data file that does not hold was
// damaged or cut short on its way, not made for another version.
void does_not_hold(LineRun& run, const std::string& path, const std::string& found,
                   const std::string& hints = {}) {
  if (is_data_file_of(run.report.script(), path)) {
    return run.report.failure(
        path, found + "; the script's data file is damaged or cut short: get it again" + hints);
  }
  run.report.failure(path, found + "; the script was made for another version of " + path + hints);
}

// What stands at a path that should have nothing, in a diagnostic's words.
std::string_view kind_found(platform::FileKind kind) {
  switch (kind) {
    case platform::FileKind::Regular:
      return "a file";
    case platform::FileKind::Directory:
      return "a folder";
    case platform::FileKind::Link:
      return "a link";
    default:
      return "a device, FIFO or socket";
  }
}

// Expect PATH 0 -1 absent: nothing, not even a link or a folder, is at
// PATH, as before a script makes a file there.
void expect_absent(LineRun& run, const ScriptLine& line) {
  const std::string& path = line.container_path;
  if (line.offset != 0 || line.size != kAllBits) {
    return run.report.failure(path, "an Expect line of absent covers the whole path: 0 -1");
  }
  std::error_code error;
  const std::optional<platform::FileKind> kind =
      run.files.kind_at(io::native_path(path), io::Links::AsThemselves, error);
  if (error) return does_not_hold(run, path, "expected nothing there, and " + error.message());
  if (kind)
    does_not_hold(run, path, "expected nothing there, found " + std::string(kind_found(*kind)));
}

}  // namespace

void run_expect(LineRun& run, const ScriptLine& line) {
  const std::string& path = line.container_path;
  const std::optional<platform::Sha256Digest>& expected = line.expected_digest;
  if (is_absent_word(line.digest)) return expect_absent(run, line);
  if (line.digest.empty()) {
    return run.report.failure(
        path, "no SHA-256 digest after the size; an Expect line needs its 64 hexadecimal digits");
  }
  if (!expected) {
    return run.report.failure(line.digest,
                              "not a SHA-256 digest of 64 hexadecimal digits, nor absent");
  }
  const bool to_end = line.size == kAllBits;
  if (!to_end) {
    if (const std::string beyond = beyond_largest_offset(line.offset, line.size); !beyond.empty()) {
      return run.report.failure(path, beyond);
    }
  }
  std::error_code error;
  io::OpenFile file = run.files.open(io::native_path(path), io::FileAccessKind::Checked, error);
  if (error == std::errc::no_such_file_or_directory) {
    return does_not_hold(run, path, "expected it, found no such file");
  }
  if (error)
    return does_not_hold(run, path, "expected it, and it cannot be read (" + error.message() + ")");
  const std::uint64_t size = file.size_when_opened();
  if (line.offset > size || (!to_end && line.size > size - line.offset)) {
    return does_not_hold(
        run, path,
        "expected " + range_checked(line) + ", found its end at " + report::hex_number(size),
        decimal_hints(line, {LineNumber::Offset, LineNumber::Size}));
  }
  const std::uint64_t length = to_end ? size - line.offset : line.size;
  const std::optional<platform::Sha256Digest> found =
      run.files.digest(file, line.offset, length, error);
  if (error) return run.report.failure(path, error.message());
  // A dry run that cannot know the bytes has said so.
  if (!found) return;
  if (*found != *expected) {
    does_not_hold(run, path,
                  "expected SHA-256 " + digest_word(*expected) + " of " + range_checked(line) +
                      ", found " + digest_word(*found) +
                      (to_end ? " of " + report::hex_number(length) + " bytes" : std::string()));
  }
}

}  // namespace quilbor
