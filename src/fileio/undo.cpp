#include "fileio/undo.h"

#include <algorithm>
#include <map>
#include <memory>
#include <ranges>
#include <set>
#include <span>
#include <system_error>
#include <variant>
#include <vector>

#include "fileio/journal_format.h"
#include "fileio/messages.h"
#include "platform/platform.h"

namespace quilbor {
namespace {

namespace format = journal_format;

// Copies the old bytes out of the journal: by the system where it can, else
// through a buffer.
std::error_code copy_back(platform::File& journal, const format::BytesRecord& bytes,
                          platform::File& target) {
  std::unique_ptr<std::byte[]> buffer;
  std::uint32_t done = 0;
  while (done < bytes.length) {
    const std::uint32_t length = bytes.length - done;
    const std::uint64_t from = bytes.position_in_journal + done;
    platform::IoResult moved;
    if (!buffer) {
      moved = platform::copy(journal, from, target, bytes.offset + done, length);
      if (moved.error == std::errc::operation_not_supported) {
        buffer = std::make_unique_for_overwrite<std::byte[]>(format::kMostBytes);
      }
    }
    if (buffer) {
      moved = platform::read(journal, from, std::span(buffer.get(), length));
      if (!moved.error && moved.bytes > 0) {
        moved = platform::write(target, bytes.offset + done, std::span(buffer.get(), moved.bytes));
      }
    }
    if (moved.error) return moved.error;
    if (moved.bytes == 0) return std::make_error_code(std::errc::io_error);
    done += static_cast<std::uint32_t>(moved.bytes);
  }
  return {};
}

struct Undo {
  const std::string& journal_path;
  platform::File& journal;
  bool all_put_back = true;

  void fail(std::string_view what, std::error_code error) {
    report_failure_of(journal_path, std::string(what) + ": " + error.message());
    all_put_back = false;
  }
};

// Its old bytes, newest record first, then its old length and mode, all of
// it made to last.
void put_back(Undo& undo, const format::FileRecord& file,
              const std::vector<const format::BytesRecord*>& bytes) {
  std::error_code error;
  platform::File target =
      platform::open(file.path,
                     {platform::Access::Write, platform::Share::ReadWrite,
                      platform::Creation::OpenExisting, platform::Attributes::Reset},
                     error);
  if (error) return undo.fail(file.path, error);
  for (const format::BytesRecord* record : std::views::reverse(bytes)) {
    if ((error = copy_back(undo.journal, *record, target))) return undo.fail(file.path, error);
  }
  const platform::PathStatus status = platform::status(file.path);
  if (status.kind == platform::FileKind::Regular && status.size != file.old_length &&
      (error = platform::resize(target, file.old_length))) {
    return undo.fail(file.path, error);
  }
  if ((error = platform::set_mode(file.path, file.old_mode)) ||
      (error = platform::sync_all(target)) || (error = platform::close(target))) {
    undo.fail(file.path, error);
  }
}

// What is gone already, or was never made (an open that failed), is no
// failure.
void take_away(Undo& undo, const std::string& path, bool folder) {
  const std::error_code error =
      folder ? platform::remove_folder(path) : platform::remove_file(path);
  if (error == std::errc::no_such_file_or_directory) return;
  if (error) return undo.fail(path, error);
  if (const std::error_code synced = platform::sync_folder(platform::split_path(path).folder)) {
    undo.fail(path, synced);
  }
}

}  // namespace

bool undo_journal(const std::string& path) {
  std::error_code error;
  platform::File journal =
      platform::open(path,
                     {platform::Access::Read, platform::Share::Read,
                      platform::Creation::OpenExisting, platform::Attributes::Keep},
                     error);
  if (error) {
    report_failure_of(path, error.message());
    return false;
  }
  const format::Contents contents = format::read_journal(journal);
  if (!contents.damage.empty()) {
    report_failure_of(path, "the journal is damaged (" + contents.damage + "); nothing was undone");
    return false;
  }
  // Its paths and modes are another system's.
  if (!contents.records.empty() && contents.system != format::kThisSystem) {
    report_failure_of(path, "the journal is of a run on another system; undo it there");
    return false;
  }
  Undo undo{path, journal};
  // What existed before the run is put back first, then what the run made is
  // taken away, newest first. A path the run found made by another after it
  // planned to make it is put back, not taken away.
  std::map<std::uint32_t, std::vector<const format::BytesRecord*>> bytes_of;
  std::set<std::string> existed;
  for (const format::Record& record : contents.records) {
    if (const auto* bytes = std::get_if<format::BytesRecord>(&record)) {
      bytes_of[bytes->file].push_back(bytes);
    } else if (const auto* file = std::get_if<format::FileRecord>(&record); file && file->existed) {
      existed.insert(file->path);
    }
  }
  for (const format::Record& record : contents.records) {
    const auto* file = std::get_if<format::FileRecord>(&record);
    if (file != nullptr && file->existed) put_back(undo, *file, bytes_of[file->number]);
  }
  for (const format::Record& record : std::views::reverse(contents.records)) {
    if (const auto* file = std::get_if<format::FileRecord>(&record)) {
      if (!file->existed && !existed.contains(file->path)) take_away(undo, file->path, false);
    } else if (const auto* folder = std::get_if<format::FolderRecord>(&record)) {
      take_away(undo, folder->path, true);
    }
  }
  if (!undo.all_put_back) return false;
  platform::close(journal);
  if ((error = platform::remove_file(path)) ||
      (error = platform::sync_folder(platform::split_path(path).folder))) {
    report_failure_of(path, error.message());
    return false;
  }
  return true;
}

}  // namespace quilbor
