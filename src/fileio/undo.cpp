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

using platform::Access;
using platform::Attributes;
using platform::Creation;
using platform::Share;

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

// A path as the user knows it: from the current folder, where it lies in it.
std::string shown(const std::string& path);

// "quilbor: JOURNAL: PATH: <why>" on stderr, about one of its files.
void report_about(const std::string& journal, const std::string& path, std::string_view why) {
  report_failure_of(journal, shown(path) + ": " + std::string(why));
}

std::string shown(const std::string& path) {
  std::error_code error;
  std::string folder = platform::absolute_path(".", error);
  if (error) return path;
  while (!folder.empty() && (folder.back() == '.' || platform::is_separator(folder.back()))) {
    folder.pop_back();
  }
  if (path.size() > folder.size() + 1 && path.starts_with(folder) &&
      platform::is_separator(path[folder.size()])) {
    return path.substr(folder.size() + 1);
  }
  return path;
}

struct Undo {
  const std::string& journal_path;
  platform::File& journal;
  bool all_put_back = true;

  void fail(const std::string& path, std::string_view why) {
    report_about(journal_path, path, why);
    all_put_back = false;
  }
};

using Piece = std::variant<format::BytesRecord, format::ZerosRecord>;

constexpr std::string_view kUnproven =
    "the run, which had not finished, was to make it, and nothing proves this is what it made; "
    "it is left as it is";

bool is_empty(const std::string& path, const platform::PathStatus& status) {
  if (status.kind != platform::FileKind::Directory) return status.size == 0;
  return platform::is_empty_folder(path);
}

std::error_code put_back_piece(Undo& undo, const Piece& piece, platform::File& target) {
  if (const auto* bytes = std::get_if<format::BytesRecord>(&piece)) {
    return copy_back(undo.journal, *bytes, target);
  }
  const auto& zeros = std::get<format::ZerosRecord>(piece);
  return platform::zero_range(target, zeros.offset, zeros.length);
}

// Makes a change of the file's mode outlast a loss of power.
std::error_code sync_mode(const std::string& path) {
  std::error_code error;
  platform::File file = platform::open(
      path, {Access::Read, Share::ReadWrite, Creation::OpenExisting, Attributes::Keep}, error);
  if (!error) error = platform::sync_all(file);
  if (!error) error = platform::close(file);
  return error;
}

// Reads `length` bytes at `position` of each file, a slice at a time, and
// says whether they are the same; zeros stand for the journal where
// `journal` is null.
bool same_bytes(platform::File* journal, std::uint64_t journal_position, platform::File& file,
                std::uint64_t position, std::uint64_t length) {
  constexpr std::size_t kSlice = 0x10000;
  std::vector<std::byte> seen(kSlice);
  std::vector<std::byte> saved(journal != nullptr ? kSlice : 0);
  for (std::uint64_t done = 0; done < length;) {
    const auto slice = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kSlice));
    const platform::IoResult got = platform::read(file, position + done, std::span(seen).first(slice));
    if (got.error || got.bytes == 0) return false;
    const std::span now = std::span(seen).first(got.bytes);
    if (journal == nullptr) {
      if (!format::is_all_zeros(now)) return false;
    } else {
      const platform::IoResult old =
          platform::read(*journal, journal_position + done, std::span(saved).first(got.bytes));
      if (old.error || old.bytes != got.bytes ||
          !std::ranges::equal(now, std::span(saved).first(got.bytes))) {
        return false;
      }
    }
    done += got.bytes;
  }
  return true;
}

// Whether a file of a run that had not finished still holds the bytes the
// journal saved: the run may have stopped before it reached them.
bool holds_old_bytes(Undo& undo, const std::string& path, const std::vector<Piece>& pieces) {
  std::error_code error;
  platform::File file = platform::open(
      path, {Access::Read, Share::ReadWrite, Creation::OpenExisting, Attributes::Keep}, error);
  if (error) return false;
  return std::ranges::all_of(pieces, [&](const Piece& piece) {
    if (const auto* bytes = std::get_if<format::BytesRecord>(&piece)) {
      return same_bytes(&undo.journal, bytes->position_in_journal, file, bytes->offset,
                        bytes->length);
    }
    const auto& zeros = std::get<format::ZerosRecord>(piece);
    return same_bytes(nullptr, 0, file, zeros.offset, zeros.length);
  });
}

// Its old length, its old bytes (newest record first) and its old mode, each
// only where the file now differs, all of it made to last. Where the run
// did not say which files it changed, the bytes are compared first.
void put_back(Undo& undo, const format::FileRecord& file, const std::vector<Piece>& pieces,
              bool compare_first) {
  const platform::PathStatus status = platform::status(file.path);
  if (status.error) return undo.fail(file.path, status.error.message());
  if (file.identity != platform::FileIdentity{} && status.identity != file.identity) {
    return undo.fail(file.path, "not the file the run changed; it is left as it is");
  }
  const bool resized =
      status.kind == platform::FileKind::Regular && status.size != file.old_length;
  const bool mode_changed = status.mode != file.old_mode;
  const bool rewritten =
      resized || (!pieces.empty() && !(compare_first && holds_old_bytes(undo, file.path, pieces)));
  std::error_code error;
  if (rewritten) {
    platform::File target = platform::open(
        file.path, {Access::Write, Share::ReadWrite, Creation::OpenExisting, Attributes::Keep},
        error);
    if (error) return undo.fail(file.path, error.message());
    if (resized && (error = platform::resize(target, file.old_length))) {
      return undo.fail(file.path, error.message());
    }
    for (const Piece& piece : std::views::reverse(pieces)) {
      if ((error = put_back_piece(undo, piece, target))) return undo.fail(file.path, error.message());
    }
    if (mode_changed && (error = platform::set_mode(file.path, file.old_mode))) {
      return undo.fail(file.path, error.message());
    }
    if ((error = platform::sync_all(target)) || (error = platform::close(target))) {
      return undo.fail(file.path, error.message());
    }
  } else if (mode_changed) {
    if ((error = platform::set_mode(file.path, file.old_mode)) ||
        (error = sync_mode(file.path))) {
      return undo.fail(file.path, error.message());
    }
  }
}

std::error_code remove(const std::string& path, bool folder) {
  const std::error_code error = folder ? platform::remove_folder(path) : platform::remove_file(path);
  if (error) return error;
  return platform::sync_folder(platform::split_path(path).folder);
}

// What the run made is taken away when it is still what the run made; what
// is gone already is no failure.
void take_away(Undo& undo, const format::MadeRecord& made) {
  const platform::PathStatus status = platform::link_status(made.path);
  if (status.error == std::errc::no_such_file_or_directory) return;
  if (status.error) return undo.fail(made.path, status.error.message());
  if (status.identity != made.identity) {
    return undo.fail(made.path, "not what the run made; it is left as it is");
  }
  const std::error_code error = remove(made.path, made.kind == format::MadeKind::Folder);
  if (error == std::errc::directory_not_empty) {
    return undo.fail(made.path, "holds files the run did not make; it is left as it is");
  }
  if (error) undo.fail(made.path, error.message());
}

// A journal of version 1 names what its run made by path alone.
void take_away_by_path(Undo& undo, const std::string& path, bool folder) {
  const std::error_code error = remove(path, folder);
  if (error && error != std::errc::no_such_file_or_directory) undo.fail(path, error.message());
}

// The File records of files that existed, with the old bytes of each.
struct Existing {
  std::vector<const format::FileRecord*> files;
  std::map<std::uint32_t, std::vector<Piece>> pieces;
};

Existing existing_files(const format::Contents& contents) {
  Existing existing;
  for (const format::Record& record : contents.records) {
    if (const auto* bytes = std::get_if<format::BytesRecord>(&record)) {
      existing.pieces[bytes->file].emplace_back(*bytes);
    } else if (const auto* zeros = std::get_if<format::ZerosRecord>(&record)) {
      existing.pieces[zeros->file].emplace_back(*zeros);
    } else if (const auto* file = std::get_if<format::FileRecord>(&record); file && file->existed) {
      existing.files.push_back(file);
    }
  }
  return existing;
}

void play_back_version1(Undo& undo, const format::Contents& contents) {
  const Existing existing = existing_files(contents);
  std::set<std::string> existed;
  for (const format::FileRecord* file : existing.files) {
    existed.insert(file->path);
    const auto pieces = existing.pieces.find(file->number);
    put_back(undo, *file, pieces == existing.pieces.end() ? std::vector<Piece>{} : pieces->second,
             true);
  }
  for (const format::Record& record : std::views::reverse(contents.records)) {
    if (const auto* file = std::get_if<format::FileRecord>(&record)) {
      if (!file->existed && !existed.contains(file->path)) {
        take_away_by_path(undo, file->path, false);
      }
    } else if (const auto* folder = std::get_if<format::FolderRecord>(&record)) {
      take_away_by_path(undo, folder->path, true);
    }
  }
}

// What a run that had not finished meant to make and did not record as
// made. It makes a file or folder where nothing is, and records it before it
// puts anything in it: one that stopped in between left an empty one, which
// is its own. Anything else there is another's, or the run's own that a loss
// of power left unrecorded: nothing proves which.
struct Unrecorded {
  std::vector<format::MadeRecord> empty;
  std::vector<std::string> unproven;
};

Unrecorded find_unrecorded(const format::Contents& contents) {
  std::set<std::string> accounted;
  for (const format::Record& record : contents.records) {
    if (const auto* made = std::get_if<format::MadeRecord>(&record)) {
      accounted.insert(platform::name_key(made->path));
    } else if (const auto* file = std::get_if<format::FileRecord>(&record); file && file->existed) {
      accounted.insert(platform::name_key(file->path));
    }
  }
  Unrecorded unrecorded;
  for (const format::Record& record : contents.records) {
    const auto* file = std::get_if<format::FileRecord>(&record);
    const auto* folder = std::get_if<format::FolderRecord>(&record);
    const std::string* path = file != nullptr && !file->existed ? &file->path
                              : folder != nullptr               ? &folder->path
                                                                : nullptr;
    if (path == nullptr || !accounted.insert(platform::name_key(*path)).second) continue;
    // A path through a file names nothing either.
    const platform::PathStatus status = platform::link_status(*path);
    if (status.error == std::errc::no_such_file_or_directory ||
        status.error == std::errc::not_a_directory) {
      continue;
    }
    const bool as_meant = folder != nullptr ? status.kind == platform::FileKind::Directory
                                            : status.kind == platform::FileKind::Regular;
    if (!status.error && as_meant && is_empty(*path, status)) {
      unrecorded.empty.push_back(
          {folder != nullptr ? format::MadeKind::Folder : format::MadeKind::File, status.identity,
           *path});
    } else {
      unrecorded.unproven.push_back(*path);
    }
  }
  return unrecorded;
}

void play_back(Undo& undo, const format::Contents& contents, const Unrecorded& unrecorded) {
  const Existing existing = existing_files(contents);
  // A run that finished says which files it changed; the rest stay as they
  // are.
  std::set<platform::FileIdentity> left;
  for (const format::Record& record : contents.records) {
    if (const auto* file = std::get_if<format::LeftRecord>(&record)) left.insert(file->identity);
  }
  for (const format::FileRecord* file : existing.files) {
    if (contents.finished && !left.contains(file->identity)) continue;
    const auto pieces = existing.pieces.find(file->number);
    put_back(undo, *file, pieces == existing.pieces.end() ? std::vector<Piece>{} : pieces->second,
             !contents.finished);
  }
  for (const format::MadeRecord& made : std::views::reverse(unrecorded.empty)) {
    take_away(undo, made);
  }
  for (const format::Record& record : std::views::reverse(contents.records)) {
    if (const auto* made = std::get_if<format::MadeRecord>(&record)) take_away(undo, *made);
  }
  for (const std::string& path : unrecorded.unproven) undo.fail(path, kUnproven);
}

// Files that changed since the run left them, each reported.
bool report_changed_since_run(const std::string& journal, const format::Contents& contents) {
  bool changed = false;
  for (const format::Record& record : contents.records) {
    const auto* left = std::get_if<format::LeftRecord>(&record);
    if (left == nullptr) continue;
    const platform::PathStatus status = platform::link_status(left->path);
    const bool same = !status.error && status.identity == left->identity &&
                      status.change_time == left->change_time &&
                      (status.kind != platform::FileKind::Regular || status.size == left->length);
    if (same) continue;
    report_about(journal, left->path, "changed since the run");
    changed = true;
  }
  return changed;
}

// Marks the journal as being played back, once its files have been
// checked: a second undo after this one stopped finds them half put back.
void mark_undoing(const std::string& path) {
  std::error_code error;
  platform::File journal = platform::open(
      path, {Access::Write, Share::ReadWrite, Creation::OpenExisting, Attributes::Keep}, error);
  if (error) return;
  const platform::PathStatus status = platform::status_of(journal);
  if (status.error) return;
  const std::vector<std::byte> mark = format::undoing_record();
  if (!platform::write(journal, status.size, mark).error) platform::sync(journal);
}

std::string why_unplayable(const format::Contents& contents) {
  if (contents.read_error) return "cannot be read (" + contents.read_error.message() + ")";
  if (contents.not_a_journal) return "not a Quilbor journal";
  if (!contents.damage.empty()) return "the journal is damaged (" + contents.damage + ")";
  return {};
}

// Opens the journal to play it back: a regular file, never what a link
// names, nor a device or FIFO that a look would disturb.
platform::File open_journal(const std::string& path, std::error_code& error) {
  const platform::PathStatus named = platform::link_status(path);
  if (named.error) {
    error = named.error;
    return {};
  }
  if (named.kind != platform::FileKind::Regular) {
    error = platform::not_a_regular_file();
    return {};
  }
  platform::File journal = platform::open(
      path, {Access::Read, Share::ReadWrite, Creation::OpenExisting, Attributes::Keep}, error);
  if (!error && platform::status_of(journal).kind != platform::FileKind::Regular) {
    error = platform::not_a_regular_file();
    return {};
  }
  return journal;
}

}  // namespace

UndoOutcome undo_journal(const std::string& path, UndoOptions options) {
  std::error_code error;
  platform::File journal = open_journal(path, error);
  if (error) {
    report_failure_of(path, error.message() + "; nothing was undone");
    return UndoOutcome::Refused;
  }
  const format::Contents contents = format::read_journal(journal);
  if (const std::string why = why_unplayable(contents); !why.empty()) {
    report_failure_of(path, why + "; nothing was undone");
    return UndoOutcome::Refused;
  }
  // Its paths and modes are another system's.
  if (contents.system != format::kThisSystem) {
    report_failure_of(path, "the journal is of a run on another system; undo it there");
    return UndoOutcome::Refused;
  }
  const bool version1 = contents.version == 1;
  const Unrecorded unrecorded =
      version1 || contents.finished ? Unrecorded{} : find_unrecorded(contents);
  if (!unrecorded.unproven.empty() && !options.force) {
    for (const std::string& unproven : unrecorded.unproven) {
      report_about(path, unproven, kUnproven);
    }
    report_failure_of(path, "nothing was undone (--force puts back the rest)");
    return UndoOutcome::Refused;
  }
  if (contents.finished && !contents.undo_begun) {
    if (!options.force && report_changed_since_run(path, contents)) {
      report_failure_of(path,
                        "files changed since its run; nothing was undone (--force puts them "
                        "back all the same)");
      return UndoOutcome::Refused;
    }
    mark_undoing(path);
  }
  Undo undo{path, journal};
  if (version1) {
    play_back_version1(undo, contents);
  } else {
    play_back(undo, contents, unrecorded);
  }
  if (!undo.all_put_back) return UndoOutcome::Failed;
  platform::close(journal);
  if ((error = platform::remove_file(path)) ||
      (error = platform::sync_folder(platform::split_path(path).folder))) {
    report_failure_of(path, error.message());
    return UndoOutcome::Failed;
  }
  return version1 || contents.finished ? UndoOutcome::Undone : UndoOutcome::UndoneUnfinished;
}

}  // namespace quilbor
