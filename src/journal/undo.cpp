#include "journal/undo.h"

#include <algorithm>
#include <map>
#include <ranges>
#include <set>
#include <span>
#include <system_error>
#include <variant>
#include <vector>

#include "io/copy.h"
#include "journal/journal_format.h"
#include "report/messages.h"

namespace quilbor::journal {
namespace {

using report::report_failure_of;

constexpr std::string_view kUnproven =
    "the run, which had not finished, was to make it, and nothing proves this is what it made; "
    "it is left as it is";

using Piece = std::variant<format::BytesRecord, format::ZerosRecord>;

// The File records of files that existed, with the old bytes of each.
struct Existing {
  std::vector<const format::FileRecord*> files;
  std::map<std::uint32_t, std::vector<Piece>> pieces;
};

// What a run that had not finished meant to make and did not record as
// made. It makes a file or folder where nothing is, and records it before it
// puts anything in it: one that stopped in between left an empty one, which
// is its own. Anything else there is another's, or the run's own that a loss
// of power left unrecorded: nothing proves which.
struct Unrecorded {
  std::vector<format::MadeRecord> empty;
  std::vector<std::string> unproven;
};

class Undo {
 public:
  Undo(io::Disk& disk, const std::string& path, io::OpenFile& journal)
      : disk_(disk), path_(path), journal_(journal) {}

  bool all_put_back() const { return all_put_back_; }

  // A path as the user knows it: from the current folder, where it lies in
  // it.
  std::string shown(const std::string& path);
  // "quilbor: JOURNAL: PATH: <why>" on stderr, about one of its files.
  void report_about(const std::string& path, std::string_view why) {
    report_failure_of(path_, shown(path) + ": " + std::string(why));
  }

  Unrecorded find_unrecorded(const format::Contents& contents);
  bool report_changed_since_run(const format::Contents& contents);
  void mark_undoing();
  void play_back(const format::Contents& contents, const Unrecorded& unrecorded);
  void play_back_version1(const format::Contents& contents);

 private:
  void fail(const std::string& path, std::string_view why) {
    report_about(path, why);
    all_put_back_ = false;
  }
  bool is_empty(const std::string& path, const platform::PathStatus& status);
  bool same_bytes(io::OpenFile* journal_bytes, std::uint64_t journal_position,
                  io::OpenFile& file, std::uint64_t position, std::uint64_t length);
  bool holds_old_bytes(const std::string& path, const std::vector<Piece>& pieces);
  std::error_code put_back_piece(const Piece& piece, io::OpenFile& target);
  void put_back(const format::FileRecord& file, const std::vector<Piece>& pieces,
                bool compare_first);
  std::error_code remove(const std::string& path, bool folder);
  void take_away(const format::MadeRecord& made);
  void take_away_by_path(const std::string& path, bool folder);
  void put_back_existing(const Existing& existing, bool compare_first,
                         const std::set<platform::FileIdentity>* left);

  io::Disk& disk_;
  const std::string& path_;
  io::OpenFile& journal_;
  bool all_put_back_ = true;
};

Existing existing_files(const format::Contents& contents) {
  Existing existing;
  for (const format::Record& record : contents.records) {
    if (const auto* bytes = std::get_if<format::BytesRecord>(&record)) {
      existing.pieces[bytes->file].emplace_back(*bytes);
    } else if (const auto* zeros = std::get_if<format::ZerosRecord>(&record)) {
      existing.pieces[zeros->file].emplace_back(*zeros);
    } else if (const auto* file = std::get_if<format::FileRecord>(&record);
               file && file->before.existed) {
      existing.files.push_back(file);
    }
  }
  return existing;
}

std::string Undo::shown(const std::string& path) {
  std::error_code error;
  std::string folder = disk_.absolute_path(".", error);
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

bool Undo::is_empty(const std::string& path, const platform::PathStatus& status) {
  if (status.kind != platform::FileKind::Directory) return status.size == 0;
  return disk_.is_empty_folder(path);
}

Unrecorded Undo::find_unrecorded(const format::Contents& contents) {
  std::set<std::string> accounted;
  for (const format::Record& record : contents.records) {
    if (const auto* made = std::get_if<format::MadeRecord>(&record)) {
      accounted.insert(platform::name_key(made->path));
    } else if (const auto* file = std::get_if<format::FileRecord>(&record);
               file && file->before.existed) {
      accounted.insert(platform::name_key(file->before.path));
    }
  }
  Unrecorded unrecorded;
  for (const format::Record& record : contents.records) {
    const auto* file = std::get_if<format::FileRecord>(&record);
    const auto* folder = std::get_if<format::FolderRecord>(&record);
    const std::string* path = file != nullptr && !file->before.existed ? &file->before.path
                              : folder != nullptr                      ? &folder->path
                                                                       : nullptr;
    if (path == nullptr || !accounted.insert(platform::name_key(*path)).second) continue;
    // A path through a file names nothing either.
    const platform::PathStatus status = disk_.status(*path, io::Links::AsThemselves);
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

// Reads `length` bytes at `position` of each file, a slice at a time, and
// says whether they are the same; zeros stand for the journal's bytes where
// `journal_bytes` is null.
bool Undo::same_bytes(io::OpenFile* journal_bytes, std::uint64_t journal_position,
                      io::OpenFile& file, std::uint64_t position, std::uint64_t length) {
  constexpr std::size_t kSlice = 0x10000;
  std::vector<std::byte> seen(kSlice);
  std::vector<std::byte> saved(journal_bytes != nullptr ? kSlice : 0);
  for (std::uint64_t done = 0; done < length;) {
    const auto slice = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kSlice));
    const platform::IoResult got =
        io::read_fully(disk_, file, position + done, std::span(seen).first(slice));
    if (got.error || got.bytes != slice) return false;
    if (journal_bytes == nullptr) {
      if (!format::is_all_zeros(std::span(seen).first(slice))) return false;
    } else {
      const platform::IoResult old = io::read_fully(disk_, *journal_bytes, journal_position + done,
                                                    std::span(saved).first(slice));
      if (old.error || old.bytes != slice ||
          !std::ranges::equal(std::span(seen).first(slice), std::span(saved).first(slice))) {
        return false;
      }
    }
    done += slice;
  }
  return true;
}

// Whether a file of a run that had not finished still holds the bytes the
// journal saved: the run may have stopped before it reached them.
bool Undo::holds_old_bytes(const std::string& path, const std::vector<Piece>& pieces) {
  std::error_code error;
  io::OpenFile file = disk_.open(path, io::FileAccessKind::AsItIs, error);
  if (error) return false;
  return std::ranges::all_of(pieces, [&](const Piece& piece) {
    if (const auto* bytes = std::get_if<format::BytesRecord>(&piece)) {
      return same_bytes(&journal_, bytes->position_in_journal, file, bytes->offset, bytes->length);
    }
    const auto& zeros = std::get<format::ZerosRecord>(piece);
    return same_bytes(nullptr, 0, file, zeros.offset, zeros.length);
  });
}

std::error_code Undo::put_back_piece(const Piece& piece, io::OpenFile& target) {
  if (const auto* bytes = std::get_if<format::BytesRecord>(&piece)) {
    const io::CopyResult copied = io::copy_in_chunks(disk_, journal_, bytes->position_in_journal,
                                                     target, bytes->offset, bytes->length, {});
    if (copied.error) return copied.error;
    // The journal was read whole before: it cannot have ended here.
    if (copied.copied != bytes->length) return std::make_error_code(std::errc::io_error);
    return {};
  }
  const auto& zeros = std::get<format::ZerosRecord>(piece);
  return disk_.zero_range(target, zeros.offset, zeros.length);
}

// Its old length, its old bytes (newest record first) and its old mode, each
// only where the file now differs, all of it made to last. Where the run
// did not say which files it changed, the bytes are compared first.
void Undo::put_back(const format::FileRecord& file, const std::vector<Piece>& pieces,
                    bool compare_first) {
  const io::FileBefore& before = file.before;
  const platform::PathStatus status = disk_.status(before.path, io::Links::Followed);
  if (status.error) return fail(before.path, status.error.message());
  if (before.identity != platform::FileIdentity{} && status.identity != before.identity) {
    return fail(before.path, "not the file the run changed; it is left as it is");
  }
  const bool resized = status.kind == platform::FileKind::Regular && status.size != before.length;
  const bool mode_changed = status.mode != before.mode;
  const bool rewritten =
      resized || (!pieces.empty() && !(compare_first && holds_old_bytes(before.path, pieces)));
  std::error_code error;
  if (rewritten) {
    io::OpenFile target = disk_.open(before.path, io::FileAccessKind::WrittenBack, error);
    if (error) return fail(before.path, error.message());
    if (resized && (error = disk_.resize(target, before.length))) {
      return fail(before.path, error.message());
    }
    for (const Piece& piece : std::views::reverse(pieces)) {
      if ((error = put_back_piece(piece, target))) return fail(before.path, error.message());
    }
    if ((error = disk_.sync(target)) || (error = disk_.close(target))) {
      return fail(before.path, error.message());
    }
  }
  if (mode_changed && (error = disk_.set_mode(before.path, before.mode))) {
    fail(before.path, error.message());
  }
}

std::error_code Undo::remove(const std::string& path, bool folder) {
  const std::error_code error = folder ? disk_.remove_folder(path) : disk_.remove_file(path);
  if (error) return error;
  return disk_.sync_folder(platform::split_path(path).folder);
}

// What the run made is taken away when it is still what the run made; what
// is gone already is no failure.
void Undo::take_away(const format::MadeRecord& made) {
  const platform::PathStatus status = disk_.status(made.path, io::Links::AsThemselves);
  if (status.error == std::errc::no_such_file_or_directory) return;
  if (status.error) return fail(made.path, status.error.message());
  if (status.identity != made.identity) {
    return fail(made.path, "not what the run made; it is left as it is");
  }
  const std::error_code error = remove(made.path, made.kind == format::MadeKind::Folder);
  if (error == std::errc::directory_not_empty) {
    return fail(made.path, "holds files the run did not make; it is left as it is");
  }
  if (error) fail(made.path, error.message());
}

// A journal of version 1 names what its run made by path alone.
void Undo::take_away_by_path(const std::string& path, bool folder) {
  const std::error_code error = remove(path, folder);
  if (error && error != std::errc::no_such_file_or_directory) fail(path, error.message());
}

// The files that existed, each put back; where the run said which it left
// changed, those alone.
void Undo::put_back_existing(const Existing& existing, bool compare_first,
                             const std::set<platform::FileIdentity>* left) {
  for (const format::FileRecord* file : existing.files) {
    if (left != nullptr && !left->contains(file->before.identity)) continue;
    const auto pieces = existing.pieces.find(file->number);
    put_back(*file, pieces == existing.pieces.end() ? std::vector<Piece>{} : pieces->second,
             compare_first);
  }
}

void Undo::play_back_version1(const format::Contents& contents) {
  const Existing existing = existing_files(contents);
  put_back_existing(existing, true, nullptr);
  std::set<std::string> existed;
  for (const format::FileRecord* file : existing.files) existed.insert(file->before.path);
  for (const format::Record& record : std::views::reverse(contents.records)) {
    if (const auto* file = std::get_if<format::FileRecord>(&record)) {
      if (!file->before.existed && !existed.contains(file->before.path)) {
        take_away_by_path(file->before.path, false);
      }
    } else if (const auto* folder = std::get_if<format::FolderRecord>(&record)) {
      take_away_by_path(folder->path, true);
    }
  }
}

void Undo::play_back(const format::Contents& contents, const Unrecorded& unrecorded) {
  const Existing existing = existing_files(contents);
  // A run that finished says which files it changed; the rest stay as they
  // are.
  std::set<platform::FileIdentity> left;
  for (const format::Record& record : contents.records) {
    if (const auto* file = std::get_if<format::LeftRecord>(&record)) left.insert(file->identity);
  }
  put_back_existing(existing, !contents.finished, contents.finished ? &left : nullptr);
  for (const format::MadeRecord& made : std::views::reverse(unrecorded.empty)) take_away(made);
  for (const format::Record& record : std::views::reverse(contents.records)) {
    if (const auto* made = std::get_if<format::MadeRecord>(&record)) take_away(*made);
  }
  for (const std::string& path : unrecorded.unproven) fail(path, kUnproven);
}

// Files that changed since the run left them, each reported.
bool Undo::report_changed_since_run(const format::Contents& contents) {
  bool changed = false;
  for (const format::Record& record : contents.records) {
    const auto* left = std::get_if<format::LeftRecord>(&record);
    if (left == nullptr) continue;
    const platform::PathStatus status = disk_.status(left->path, io::Links::AsThemselves);
    const bool same = !status.error && status.identity == left->identity &&
                      status.change_time == left->change_time &&
                      (status.kind != platform::FileKind::Regular || status.size == left->length);
    if (same) continue;
    report_about(left->path, "changed since the run");
    changed = true;
  }
  return changed;
}

// Marks the journal as being played back, once its files have been
// checked: a second undo after this one stopped finds them half put back.
void Undo::mark_undoing() {
  std::error_code error;
  io::OpenFile journal = disk_.open(path_, io::FileAccessKind::WrittenBack, error);
  if (error) return;
  const platform::PathStatus status = disk_.status_of(journal);
  if (status.error) return;
  const std::vector<std::byte> mark = format::undoing_record();
  if (!disk_.write(journal, status.size, mark).error) disk_.sync(journal);
}

std::string why_unplayable(const format::Contents& contents) {
  if (contents.read_error) return "cannot be read (" + contents.read_error.message() + ")";
  if (contents.not_a_journal) return "not a Quilbor journal";
  if (!contents.damage.empty()) return "the journal is damaged (" + contents.damage + ")";
  return {};
}

// Opens the journal to play it back: a regular file, never what a link
// names, nor a device or FIFO that a look would disturb.
io::OpenFile open_journal(io::Disk& disk, const std::string& path, std::error_code& error) {
  const platform::PathStatus named = disk.status(path, io::Links::AsThemselves);
  if (named.error) {
    error = named.error;
    return {};
  }
  if (named.kind != platform::FileKind::Regular) {
    error = platform::not_a_regular_file();
    return {};
  }
  io::OpenFile journal = disk.open(path, io::FileAccessKind::AsItIs, error);
  if (!error && disk.status_of(journal).kind != platform::FileKind::Regular) {
    error = platform::not_a_regular_file();
    return {};
  }
  return journal;
}

}  // namespace

UndoOutcome undo_journal(io::Disk& disk, const std::string& path, UndoOptions options) {
  std::error_code error;
  io::OpenFile journal = open_journal(disk, path, error);
  if (error) {
    report_failure_of(path, error.message() + "; nothing was undone");
    return UndoOutcome::Refused;
  }
  const format::Contents contents = format::read_journal(disk, journal);
  if (const std::string why = why_unplayable(contents); !why.empty()) {
    report_failure_of(path, why + "; nothing was undone");
    return UndoOutcome::Refused;
  }
  // Its paths and modes are another system's.
  if (contents.system != format::kThisSystem) {
    report_failure_of(path, "the journal is of a run on another system; undo it there");
    return UndoOutcome::Refused;
  }
  Undo undo(disk, path, journal);
  const bool version1 = contents.version == 1;
  const Unrecorded unrecorded =
      version1 || contents.finished ? Unrecorded{} : undo.find_unrecorded(contents);
  if (!unrecorded.unproven.empty() && !options.force) {
    for (const std::string& unproven : unrecorded.unproven) undo.report_about(unproven, kUnproven);
    report_failure_of(path, "nothing was undone (--force puts back the rest)");
    return UndoOutcome::Refused;
  }
  if (contents.finished && !contents.undo_begun) {
    if (!options.force && undo.report_changed_since_run(contents)) {
      report_failure_of(path,
                        "files changed since its run; nothing was undone (--force puts them "
                        "back all the same)");
      return UndoOutcome::Refused;
    }
    undo.mark_undoing();
  }
  if (version1) {
    undo.play_back_version1(contents);
  } else {
    undo.play_back(contents, unrecorded);
  }
  if (!undo.all_put_back()) return UndoOutcome::Failed;
  disk.close(journal);
  if ((error = disk.remove_file(path)) ||
      (error = disk.sync_folder(platform::split_path(path).folder))) {
    report_failure_of(path, error.message());
    return UndoOutcome::Failed;
  }
  return version1 || contents.finished ? UndoOutcome::Undone : UndoOutcome::UndoneUnfinished;
}

}  // namespace quilbor::journal
