#include "journal/undo.h"

#include <algorithm>
#include <map>
#include <optional>
#include <ranges>
#include <set>
#include <span>
#include <system_error>
#include <variant>
#include <vector>

#include "io/copy.h"
#include "io/paths.h"
#include "journal/journal_format.h"
#include "report/console.h"

namespace quilbor::journal {
namespace {

using report::report_failure_of;

using format::kDiskBlock;

constexpr std::string_view kUnproven = "not proven to be made by the run; left as it is";

using Piece = std::variant<format::BytesRecord, format::ZerosRecord, format::MovedRecord>;

bool has_moves(const std::vector<Piece>& pieces) {
  return std::ranges::any_of(pieces, [](const Piece& piece) {
    return std::holds_alternative<format::MovedRecord>(piece);
  });
}

// What an undo says of bytes a move left in a state it cannot tell.
class MovedBytesErrors : public std::error_category {
 public:
  const char* name() const noexcept override { return "moved bytes"; }
  std::string message(int) const override {
    return "bytes that the run moved within it are neither as the run found them nor as it left "
           "them; it cannot be put back";
  }
};

std::error_code not_as_moved() {
  static const MovedBytesErrors category;
  return {1, category};
}

// The File records of files that existed, with the old bytes of each, and
// what the run removed of what existed.
struct Existing {
  std::vector<const format::FileRecord*> files;
  std::map<std::uint32_t, std::vector<Piece>> pieces;
  // The last mark of an undo that stopped in the moves of each file.
  std::map<std::uint32_t, format::UnmovedRecord> unmoved;
  std::vector<const format::GoneRecord*> gone;
  std::set<std::uint32_t> gone_files;
  // What the run made. A system that keeps no birth of a file, as a FAT
  // volume, may give a removed file's identity to what the run made after
  // it: such an identity names the run's file then, never the removed one.
  std::set<platform::FileIdentity> made;

  const format::FileRecord* file_numbered(std::uint32_t number) const {
    const auto found = std::ranges::find_if(
        files, [number](const format::FileRecord* file) { return file->number == number; });
    return found == files.end() ? nullptr : *found;
  }
  std::vector<Piece> pieces_of(std::uint32_t number) const {
    const auto found = pieces.find(number);
    return found == pieces.end() ? std::vector<Piece>{} : found->second;
  }
  std::optional<format::UnmovedRecord> unmoved_of(std::uint32_t number) const {
    const auto found = unmoved.find(number);
    return found == unmoved.end() ? std::nullopt : std::optional(found->second);
  }
};

// What a run that had not finished meant to make and did not record as
// made. It makes a file or folder under a temporary name of its own, empty,
// and records it as made before it gives it its name: an empty one under
// that name is the run's. Anything at the name it meant is another's, or
// the run's own that a loss of power left unrecorded: nothing proves which.
struct Unrecorded {
  std::vector<format::MadeRecord> empty;
  std::vector<std::string> unproven;
};

// The temporary name of each path the run meant to make, by the path as
// the system compares paths.
using TemporaryNames = std::map<std::string, std::string>;

class Undo {
 public:
  Undo(io::Disk& disk, const std::string& path, io::OpenFile& journal, std::uint64_t journal_length)
      : disk_(disk), path_(path), journal_(journal), marks_at_(journal_length) {}

  bool all_put_back() const { return failures_ == 0; }

  // "quilbor: JOURNAL: PATH: <why>" on stderr, about one of its files.
  void report_about(const std::string& path, std::string_view why) {
    report_failure_of(path_, io::shown_from_current_folder(path) + ": " + std::string(why));
  }

  Unrecorded find_unrecorded(const format::Contents& contents);
  bool report_changed_since_run(const format::Contents& contents, bool force);
  std::error_code mark(std::span<const std::byte> record);
  void close_marks() {
    if (marks_.is_open()) disk_.close(marks_);
  }
  void play_back(const format::Contents& contents, const Unrecorded& unrecorded);
  void play_back_version1(const format::Contents& contents, bool force);

 private:
  void fail(const std::string& path, std::string_view why) {
    report_about(path, why);
    ++failures_;
  }
  bool is_empty(const std::string& path, const platform::PathStatus& status);
  bool same_bytes(io::OpenFile* journal_bytes, std::uint64_t journal_position, io::OpenFile& file,
                  std::uint64_t position, std::uint64_t length);
  bool holds_old_bytes(const std::string& path, const std::vector<Piece>& pieces);
  std::error_code put_back_piece(const Piece& piece, io::OpenFile& target, io::OpenFile* seen,
                                 std::uint64_t length);
  std::error_code move_back(const format::MovedRecord& moved, io::OpenFile& target,
                            io::OpenFile& seen);
  std::error_code put_back_pieces(const std::vector<Piece>& pieces, io::OpenFile& target,
                                  io::OpenFile* seen, std::uint64_t length,
                                  const std::optional<format::UnmovedRecord>* unmoved);
  void put_back(const format::FileRecord& file, const std::vector<Piece>& pieces,
                const std::optional<format::UnmovedRecord>& unmoved, bool compare_first);
  void put_back_marked(const format::FileRecord& file, const std::vector<Piece>& pieces,
                       const std::optional<format::UnmovedRecord>& unmoved);
  std::error_code remove(const std::string& path, bool folder);
  void take_away(const format::MadeRecord& made, const TemporaryNames& temporary_names,
                 const std::set<platform::FileIdentity>& existed,
                 const std::set<std::string>& made_again);
  void take_away_by_path(const std::string& path, bool folder, bool force);
  void put_back_existing(const Existing& existing, bool compare_first,
                         const std::set<platform::FileIdentity>* left, bool marked);
  bool is_made_again(const format::GoneRecord& gone, const platform::PathStatus& status,
                     const Existing& existing);
  std::error_code write_again(const std::string& path, const format::FileRecord& file,
                              const std::vector<Piece>& pieces);
  void make_again(const format::GoneRecord& gone, const Existing& existing);
  std::set<std::string> made_again_paths(const Existing& existing);

  io::Disk& disk_;
  const std::string& path_;
  io::OpenFile& journal_;
  // The journal, open to append the undo's marks to, from where its last
  // whole record ends.
  io::OpenFile marks_;
  std::uint64_t marks_at_ = 0;
  // The destination of a move, as an undo finds it, reused for each.
  std::vector<std::byte> moved_bytes_;
  bool marks_failed_ = false;
  int failures_ = 0;
};

Existing existing_files(const format::Contents& contents) {
  Existing existing;
  for (const format::Record& record : contents.records) {
    if (const auto* bytes = std::get_if<format::BytesRecord>(&record)) {
      existing.pieces[bytes->file].emplace_back(*bytes);
    } else if (const auto* zeros = std::get_if<format::ZerosRecord>(&record)) {
      existing.pieces[zeros->file].emplace_back(*zeros);
    } else if (const auto* moved = std::get_if<format::MovedRecord>(&record)) {
      existing.pieces[moved->file].emplace_back(*moved);
    } else if (const auto* unmoved = std::get_if<format::UnmovedRecord>(&record)) {
      existing.unmoved.insert_or_assign(unmoved->file, *unmoved);
    } else if (const auto* file = std::get_if<format::FileRecord>(&record);
               file && file->before.existed) {
      existing.files.push_back(file);
    } else if (const auto* gone = std::get_if<format::GoneRecord>(&record)) {
      existing.gone.push_back(gone);
      if (gone->kind == format::MadeKind::File) existing.gone_files.insert(gone->file);
    } else if (const auto* made = std::get_if<format::MadeRecord>(&record)) {
      existing.made.insert(made->identity);
    }
  }
  return existing;
}

bool Undo::is_empty(const std::string& path, const platform::PathStatus& status) {
  if (status.kind != platform::FileKind::Directory) return status.size == 0;
  return disk_.is_empty_folder(path);
}

TemporaryNames temporary_names_of(const format::Contents& contents) {
  TemporaryNames names;
  for (const format::Record& record : contents.records) {
    if (const auto* meant = std::get_if<format::MeantRecord>(&record)) {
      names.emplace(platform::name_key(meant->path), meant->temporary);
    }
  }
  return names;
}

// Whether anything is at the path: a path through a file names nothing
// either.
bool names_something(const platform::PathStatus& status) {
  return status.error != std::errc::no_such_file_or_directory &&
         status.error != std::errc::not_a_directory;
}

Unrecorded Undo::find_unrecorded(const format::Contents& contents) {
  // A path whose file the run removed is free for what it meant to make
  // there after.
  const std::set<std::uint32_t> removed = existing_files(contents).gone_files;
  std::set<std::string> accounted;
  for (const format::Record& record : contents.records) {
    if (const auto* made = std::get_if<format::MadeRecord>(&record)) {
      accounted.insert(platform::name_key(made->path));
    } else if (const auto* file = std::get_if<format::FileRecord>(&record);
               file && file->before.existed && !removed.contains(file->number)) {
      accounted.insert(platform::name_key(file->before.path));
    }
  }
  Unrecorded unrecorded;
  const auto look_at_meant = [&](const std::string& path) {
    if (!accounted.insert(platform::name_key(path)).second) return;
    if (names_something(disk_.status(path, io::Links::AsThemselves))) {
      unrecorded.unproven.push_back(path);
    }
  };
  for (const format::Record& record : contents.records) {
    if (const auto* meant = std::get_if<format::MeantRecord>(&record)) {
      // What the run recorded as made is taken away by its identity.
      if (accounted.contains(platform::name_key(meant->path))) continue;
      look_at_meant(meant->path);
      const platform::PathStatus status = disk_.status(meant->temporary, io::Links::AsThemselves);
      if (!names_something(status)) continue;
      const bool as_meant = meant->kind == format::MadeKind::Folder
                                ? status.kind == platform::FileKind::Directory
                                : status.kind == platform::FileKind::Regular;
      if (!status.error && as_meant && is_empty(meant->temporary, status)) {
        unrecorded.empty.push_back({meant->kind, status.identity, meant->temporary});
      } else {
        unrecorded.unproven.push_back(meant->temporary);
      }
    } else if (const auto* file = std::get_if<format::FileRecord>(&record);
               file != nullptr && !file->before.existed) {
      look_at_meant(file->before.path);
    } else if (const auto* folder = std::get_if<format::FolderRecord>(&record)) {
      look_at_meant(folder->path);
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
    if (io::read_exactly(disk_, file, position + done, std::span(seen).first(slice))) {
      return false;
    }
    if (journal_bytes == nullptr) {
      if (!format::is_all_zeros(std::span(seen).first(slice))) return false;
    } else if (io::read_exactly(disk_, *journal_bytes, journal_position + done,
                                std::span(saved).first(slice)) ||
               !std::ranges::equal(std::span(seen).first(slice), std::span(saved).first(slice))) {
      return false;
    }
    done += slice;
  }
  return true;
}

// Whether a file of a run that had not finished still holds the bytes the
// journal saved: the run may have stopped before it reached them. Bytes
// saved after a move are not the old bytes: such a file is put back
// whatever it holds.
bool Undo::holds_old_bytes(const std::string& path, const std::vector<Piece>& pieces) {
  if (has_moves(pieces)) return false;
  std::error_code error;
  io::OpenFile file = disk_.open(path, io::FileAccessKind::AsItIs, error);
  if (error) return false;
  return std::ranges::all_of(pieces, [&](const Piece& piece) {
    if (const auto* bytes = std::get_if<format::BytesRecord>(&piece)) {
      return same_bytes(&journal_, bytes->position_in_journal, file, bytes->offset, bytes->length);
    }
    const auto* zeros = std::get_if<format::ZerosRecord>(&piece);
    return zeros != nullptr && same_bytes(nullptr, 0, file, zeros->offset, zeros->length);
  });
}

std::error_code Undo::put_back_piece(const Piece& piece, io::OpenFile& target, io::OpenFile* seen,
                                     std::uint64_t length) {
  if (const auto* bytes = std::get_if<format::BytesRecord>(&piece)) {
    const io::CopyResult copied = io::copy_in_chunks(disk_, journal_, bytes->position_in_journal,
                                                     target, bytes->offset, bytes->length, {});
    if (copied.error) return copied.error;
    // The journal was read whole before: it cannot have ended here.
    if (copied.copied != bytes->length) return std::make_error_code(std::errc::io_error);
    return {};
  }
  if (const auto* moved = std::get_if<format::MovedRecord>(&piece)) {
    if (seen == nullptr) return std::make_error_code(std::errc::invalid_argument);
    return move_back(*moved, target, *seen);
  }
  const auto& zeros = std::get<format::ZerosRecord>(piece);
  std::uint64_t begin = zeros.offset;
  std::uint64_t end = zeros.offset + zeros.length;
  // A hole is made of whole blocks: zeros that begin or end inside one
  // leave it written, unless its other bytes, reading as zeros too, go
  // into the hole with them.
  if (seen != nullptr) {
    const std::uint64_t block_begin = begin - begin % kDiskBlock;
    const std::uint64_t block_end =
        std::min(length, end + (kDiskBlock - end % kDiskBlock) % kDiskBlock);
    if (block_begin < begin && same_bytes(nullptr, 0, *seen, block_begin, begin - block_begin)) {
      begin = block_begin;
    }
    if (end < block_end && same_bytes(nullptr, 0, *seen, end, block_end - end)) end = block_end;
  }
  return disk_.zero_range(target, begin, end - begin);
}

// Moves the bytes of a pass back where the file shows the pass made; leaves
// them where it shows the pass not made, or made and moved back already.
// A pass writes its destination outside its source first, and its undo the
// source, so that a pass or an undo cut short shows which.
std::error_code Undo::move_back(const format::MovedRecord& moved, io::OpenFile& target,
                                io::OpenFile& seen) {
  const auto length = static_cast<std::size_t>(moved.length);
  moved_bytes_.resize(length);
  const std::span now(moved_bytes_);
  // Past the end lay nothing, which reads as zeros once the length is back.
  const platform::IoResult got = io::read_fully(disk_, seen, moved.to, now);
  if (got.error) return got.error;
  std::fill(now.begin() + static_cast<std::ptrdiff_t>(got.bytes), now.end(), std::byte{0});
  const format::MoveParts parts = format::move_parts(moved.from, moved.to, moved.length);
  const auto part = [now](const io::ByteRange& range) { return format::part_of(now, range); };
  std::error_code error;
  const platform::Sha256Digest outside = format::digest_of(part(parts.outside), error);
  const platform::Sha256Digest inside = format::digest_of(part(parts.inside), error);
  if (error) return error;
  // The source is whole: the records before this one put the outside back.
  if (inside == moved.inside_before) return {};
  if (inside != moved.inside_after || outside != moved.outside_after) return not_as_moved();
  // The source outside the destination first, then inside it: a write cut
  // short there is undone from what the destination held, so that the
  // pass shows as made, to be moved back again.
  const io::ByteRange source_inside = parts.inside_in_source;
  const io::ByteRange source_outside = source_inside.begin == 0
                                           ? io::ByteRange{source_inside.end, moved.length}
                                           : io::ByteRange{0, source_inside.begin};
  if ((error = io::write_exactly(disk_, target, moved.from + source_outside.begin,
                                 part(source_outside)))) {
    return error;
  }
  if ((error = io::write_exactly(disk_, target, moved.from + source_inside.begin,
                                 part(source_inside)))) {
    io::write_exactly(disk_, target, moved.to + parts.inside.begin, part(parts.inside));
  }
  return error;
}

// The pieces of one file, newest first, each as the file was just before
// its change. Where an undo marks its moves, it skips what its mark says an
// undo that stopped put back already, and marks each move moved back, the
// file made to last first: a move is told by the bytes of its destination,
// which later pieces put back again would mix.
std::error_code Undo::put_back_pieces(const std::vector<Piece>& pieces, io::OpenFile& target,
                                      io::OpenFile* seen, std::uint64_t length,
                                      const std::optional<format::UnmovedRecord>* unmoved) {
  std::size_t next = pieces.size();
  if (unmoved != nullptr && unmoved->has_value()) {
    const format::UnmovedRecord& last = **unmoved;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const auto* moved = std::get_if<format::MovedRecord>(&pieces[i]);
      if (moved != nullptr && moved->position == last.moved) next = last.including ? i : i + 1;
    }
  }
  bool put_since_mark = false;
  const auto mark_move = [&](const format::MovedRecord& moved, bool including) {
    std::error_code error = disk_.sync(target);
    if (!error) error = mark(format::unmoved_record({moved.file, including, moved.position}));
    return error;
  };
  while (next > 0) {
    const Piece& piece = pieces[--next];
    const auto* moved = std::get_if<format::MovedRecord>(&piece);
    if (moved != nullptr && unmoved != nullptr && put_since_mark) {
      if (const std::error_code error = mark_move(*moved, false)) return error;
    }
    if (const std::error_code error = put_back_piece(piece, target, seen, length)) return error;
    put_since_mark = moved == nullptr;
    if (moved != nullptr && unmoved != nullptr) {
      if (const std::error_code error = mark_move(*moved, true)) return error;
    }
  }
  return {};
}

// Its old length, its old bytes (newest record first), the time of its last
// write and its old mode, each only where the file now differs, all of it
// made to last. Where the run
// did not say which files it changed, the bytes are compared first.
void Undo::put_back(const format::FileRecord& file, const std::vector<Piece>& pieces,
                    const std::optional<format::UnmovedRecord>& unmoved, bool compare_first) {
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
    // A move is moved back from where the run put it, which may lie past
    // the old end: the old length comes last then.
    const bool moves = has_moves(pieces);
    if (resized && !moves && (error = disk_.resize(target, before.length))) {
      return fail(before.path, error.message());
    }
    // Read beside the zeros put back, to make whole holes of them, and
    // where a move is to be moved back.
    io::OpenFile seen;
    const bool has_zeros = std::ranges::any_of(pieces, [](const Piece& piece) {
      return std::holds_alternative<format::ZerosRecord>(piece);
    });
    if (status.kind == platform::FileKind::Regular && (has_zeros || moves)) {
      seen = disk_.open(before.path, io::FileAccessKind::AsItIs, error);
      if (error) return fail(before.path, error.message());
    }
    if ((error = put_back_pieces(pieces, target, seen.is_open() ? &seen : nullptr, before.length,
                                 &unmoved))) {
      return fail(before.path, error.message());
    }
    if (resized && moves && (error = disk_.resize(target, before.length))) {
      return fail(before.path, error.message());
    }
    if (seen.is_open()) disk_.close(seen);
    // Only its owner may set a file's times; to others the bytes are what
    // was the file's.
    const bool time_kept =
        before.modification_time != 0 && status.kind == platform::FileKind::Regular && status.owned;
    if (time_kept && (error = disk_.set_modification_time(target, before.modification_time))) {
      return fail(before.path, error.message());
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

// What the run made is taken away when it is still what the run made, at
// its name or at the temporary name it was made under; what is gone
// already is no failure.
void Undo::take_away(const format::MadeRecord& made, const TemporaryNames& temporary_names,
                     const std::set<platform::FileIdentity>& existed,
                     const std::set<std::string>& made_again) {
  const auto take_away_at = [&](const std::string& path) {
    const platform::PathStatus status = disk_.status(path, io::Links::AsThemselves);
    if (!names_something(status)) return;
    if (status.error) return fail(path, status.error.message());
    // Another program made it first, and the run changed it as it found it;
    // or an undo that stopped put back there what the run removed.
    if (existed.contains(status.identity)) return;
    if (status.identity != made.identity && made_again.contains(platform::name_key(path))) return;
    if (status.identity != made.identity) return fail(path, kUnproven);
    const std::error_code error = remove(path, made.kind == format::MadeKind::Folder);
    if (error == std::errc::directory_not_empty) {
      return fail(path, "holds files the run did not make; it is left as it is");
    }
    if (error) fail(path, error.message());
  };
  take_away_at(made.path);
  const auto temporary = temporary_names.find(platform::name_key(made.path));
  if (temporary == temporary_names.end()) return;
  const platform::PathStatus status = disk_.status(temporary->second, io::Links::AsThemselves);
  if (!status.error && status.identity == made.identity) take_away_at(temporary->second);
}

// A journal of version 1 names what its run meant to make by path alone,
// which proves nothing: only --force removes what is there.
void Undo::take_away_by_path(const std::string& path, bool folder, bool force) {
  if (!force) {
    if (names_something(disk_.status(path, io::Links::AsThemselves))) {
      fail(path, std::string(kUnproven) + " (--force removes it)");
    }
    return;
  }
  const std::error_code error = remove(path, folder);
  if (error && error != std::errc::no_such_file_or_directory) fail(path, error.message());
}

// Puts back a file that its run, which finished, left changed, between
// marks that tell a later undo, should this one stop, which file it was at
// and how it left those it put back.
void Undo::put_back_marked(const format::FileRecord& file, const std::vector<Piece>& pieces,
                           const std::optional<format::UnmovedRecord>& unmoved) {
  const platform::FileIdentity& identity = file.before.identity;
  if (const std::error_code error = mark(format::restoring_record({identity}))) {
    return fail(path_, error.message());
  }
  const int failures = failures_;
  put_back(file, pieces, unmoved, false);
  if (failures_ != failures) return;
  const platform::PathStatus status = disk_.status(file.before.path, io::Links::Followed);
  std::error_code error = status.error;
  if (!error) error = mark(format::restored_record({identity, status.size, status.change_time}));
  if (error) fail(path_, error.message());
}

// The files that existed, each put back; where the run said which it left
// changed, those alone. A failed mark stops the undo there.
void Undo::put_back_existing(const Existing& existing, bool compare_first,
                             const std::set<platform::FileIdentity>* left, bool marked) {
  for (const format::FileRecord* file : existing.files) {
    if (left != nullptr && !left->contains(file->before.identity)) continue;
    // One the run removed is made again, once what the run made is gone.
    if (existing.gone_files.contains(file->number) &&
        (existing.made.contains(file->before.identity) ||
         disk_.status(file->before.path, io::Links::Followed).identity != file->before.identity)) {
      continue;
    }
    const std::vector<Piece> pieces = existing.pieces_of(file->number);
    const std::optional<format::UnmovedRecord> unmoved = existing.unmoved_of(file->number);
    if (!marked) {
      put_back(*file, pieces, unmoved, compare_first);
      if (marks_failed_) return;
      continue;
    }
    put_back_marked(*file, pieces, unmoved);
    if (marks_failed_) return;
  }
}

void Undo::play_back_version1(const format::Contents& contents, bool force) {
  const Existing existing = existing_files(contents);
  put_back_existing(existing, true, nullptr, false);
  std::set<std::string> existed;
  for (const format::FileRecord* file : existing.files) existed.insert(file->before.path);
  for (const format::Record& record : std::views::reverse(contents.records)) {
    if (const auto* file = std::get_if<format::FileRecord>(&record)) {
      if (!file->before.existed && !existed.contains(file->before.path)) {
        take_away_by_path(file->before.path, false, force);
      }
    } else if (const auto* folder = std::get_if<format::FolderRecord>(&record)) {
      take_away_by_path(folder->path, true, force);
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
  put_back_existing(existing, !contents.finished, contents.finished ? &left : nullptr,
                    contents.finished && contents.version >= 4);
  if (marks_failed_) return;
  const TemporaryNames temporary_names = temporary_names_of(contents);
  // A file the run removed may have left its identity to what the run made
  // after it, where the system keeps no birth to tell them apart.
  std::set<platform::FileIdentity> existed;
  for (const format::FileRecord* file : existing.files) {
    if (!existing.gone_files.contains(file->number)) existed.insert(file->before.identity);
  }
  const std::set<std::string> made_again = made_again_paths(existing);
  for (const format::MadeRecord& empty : std::views::reverse(unrecorded.empty)) {
    take_away(empty, {}, existed, made_again);
  }
  for (const format::Record& record : std::views::reverse(contents.records)) {
    if (const auto* file = std::get_if<format::MadeRecord>(&record)) {
      take_away(*file, temporary_names, existed, made_again);
    }
  }
  for (const format::GoneRecord* gone : std::views::reverse(existing.gone)) {
    make_again(*gone, existing);
  }
  for (const std::string& path : unrecorded.unproven) fail(path, kUnproven);
}

// The paths, as the system compares them, of what the run removed that hold
// it made again by an undo that stopped: its kind, length and bytes tell,
// not its identity, which a system that keeps no birth of a file, as a FAT
// volume, gives from what the undo took away to what it makes again.
std::set<std::string> Undo::made_again_paths(const Existing& existing) {
  std::set<std::string> paths;
  for (const format::GoneRecord* gone : existing.gone) {
    const platform::PathStatus status = disk_.status(gone->path, io::Links::AsThemselves);
    if (!status.error && is_made_again(*gone, status, existing)) {
      paths.insert(platform::name_key(gone->path));
    }
  }
  return paths;
}

bool Undo::is_made_again(const format::GoneRecord& gone, const platform::PathStatus& status,
                         const Existing& existing) {
  if (gone.kind == format::MadeKind::Folder) return status.kind == platform::FileKind::Directory;
  const format::FileRecord* file = existing.file_numbered(gone.file);
  return file != nullptr && status.kind == platform::FileKind::Regular &&
         status.size == file->before.length &&
         holds_old_bytes(gone.path, existing.pieces_of(gone.file));
}

// A new file at `path` of the old length and bytes, and the time of the
// last write before the run, made to last.
std::error_code Undo::write_again(const std::string& path, const format::FileRecord& file,
                                  const std::vector<Piece>& pieces) {
  std::error_code error;
  io::OpenFile target = disk_.open(path, io::FileAccessKind::Remade, error);
  if (error) return error;
  // The bytes it held when the run removed it come first, then every move
  // is moved back: it is made under a name of the undo's own, anew each
  // time, and needs no marks.
  io::OpenFile seen;
  if (has_moves(pieces)) {
    seen = disk_.open(path, io::FileAccessKind::AsItIs, error);
    if (error) return error;
  } else if ((error = disk_.resize(target, file.before.length))) {
    return error;
  }
  if ((error = put_back_pieces(pieces, target, seen.is_open() ? &seen : nullptr, file.before.length,
                               nullptr))) {
    return error;
  }
  if (seen.is_open()) {
    disk_.close(seen);
    if ((error = disk_.resize(target, file.before.length))) return error;
  }
  if (file.before.modification_time != 0 &&
      (error = disk_.set_modification_time(target, file.before.modification_time))) {
    return error;
  }
  if ((error = disk_.sync(target))) return error;
  return disk_.close(target);
}

// Makes what the run removed again, whole under its temporary name, and
// then gives it its name, so that nothing at the name is ever part made. A
// leftover at the temporary name, whose digits only the run drew, is an
// undo's that stopped.
void Undo::make_again(const format::GoneRecord& gone, const Existing& existing) {
  const platform::PathStatus status = disk_.status(gone.path, io::Links::AsThemselves);
  // The run stopped before it removed it.
  if (!status.error && status.identity == gone.identity && !existing.made.contains(gone.identity)) {
    return;
  }
  const bool folder = gone.kind == format::MadeKind::Folder;
  if (names_something(status)) {
    if (status.error) return fail(gone.path, status.error.message());
    if (!is_made_again(gone, status, existing)) {
      return fail(gone.path,
                  "something else is where the run removed what it puts back; it is left as it is");
    }
    if (status.mode == gone.mode) return;
    if (const std::error_code error = disk_.set_mode(gone.path, gone.mode)) {
      fail(gone.path, error.message());
    }
    return;
  }
  const format::FileRecord* file = existing.file_numbered(gone.file);
  if (!folder && file == nullptr) return fail(gone.path, "the journal holds none of its bytes");
  const platform::PathStatus leftover = disk_.status(gone.temporary, io::Links::AsThemselves);
  std::error_code error;
  if (names_something(leftover)) {
    error = remove(gone.temporary, leftover.kind == platform::FileKind::Directory);
  }
  if (!error) {
    error = folder ? disk_.make_folder(gone.temporary)
                   : write_again(gone.temporary, *file, existing.pieces_of(gone.file));
  }
  if (!error) error = disk_.set_mode(gone.temporary, gone.mode);
  if (!error) error = disk_.rename_new(gone.temporary, gone.path);
  if (!error) error = disk_.sync_folder(platform::split_path(gone.path).folder);
  if (error) fail(gone.path, error.message());
}

// How an undo that stopped left the files: those it put back, as it left
// them, and those it began to put back and did not finish.
struct EarlierUndo {
  std::map<platform::FileIdentity, format::RestoredRecord> restored;
  std::set<platform::FileIdentity> restoring;
};

EarlierUndo earlier_undo_of(const format::Contents& contents) {
  EarlierUndo earlier;
  for (const format::Record& record : contents.records) {
    if (const auto* restoring = std::get_if<format::RestoringRecord>(&record)) {
      earlier.restoring.insert(restoring->identity);
    } else if (const auto* restored = std::get_if<format::RestoredRecord>(&record)) {
      earlier.restored.insert_or_assign(restored->identity, *restored);
      earlier.restoring.erase(restored->identity);
    }
  }
  return earlier;
}

bool shows(const platform::PathStatus& status, std::uint64_t length, std::uint64_t change_time) {
  return status.change_time == change_time &&
         (status.kind != platform::FileKind::Regular || status.size == length);
}

// Whether the file or folder is as the run left it, or as an undo that
// stopped left it or may have left it.
bool unchanged_since(const format::LeftRecord& left, const platform::PathStatus& status,
                     const format::Contents& contents, const EarlierUndo& earlier) {
  if (status.error || status.identity != left.identity) return false;
  if (shows(status, left.length, left.change_time)) return true;
  if (!contents.undo_begun) return false;
  // That undo took files out of a folder the run made: the folder is known
  // by its identity alone.
  if (status.kind == platform::FileKind::Directory) return true;
  if (earlier.restoring.contains(left.identity)) return true;
  const auto restored = earlier.restored.find(left.identity);
  return restored != earlier.restored.end() &&
         shows(status, restored->second.length, restored->second.change_time);
}

// Files that changed since the run left them, each reported, and what
// --force does with each.
bool Undo::report_changed_since_run(const format::Contents& contents, bool force) {
  const EarlierUndo earlier = earlier_undo_of(contents);
  const Existing existing = existing_files(contents);
  const std::set<platform::FileIdentity>& made = existing.made;
  const std::set<std::string> made_again =
      contents.undo_begun ? made_again_paths(existing) : std::set<std::string>{};
  bool changed = false;
  for (const format::Record& record : contents.records) {
    const auto* left = std::get_if<format::LeftRecord>(&record);
    if (left == nullptr) continue;
    const platform::PathStatus status = disk_.status(left->path, io::Links::AsThemselves);
    const bool was_made = made.contains(left->identity);
    // What the run made and is gone has nothing left to undo.
    if (was_made &&
        (!names_something(status) || made_again.contains(platform::name_key(left->path)))) {
      continue;
    }
    if (unchanged_since(*left, status, contents, earlier)) continue;
    changed = true;
    if (!force || status.error || status.identity != left->identity) {
      report_about(left->path, "changed since the run");
    } else if (was_made) {
      report_about(left->path, "changed since the run; --force removes it, as the run made it");
    } else {
      report_about(left->path,
                   "changed since the run; --force puts back the bytes and the length the run "
                   "changed, and keeps its other edits");
    }
  }
  for (const format::GoneRecord* gone : existing.gone) {
    const platform::PathStatus status = disk_.status(gone->path, io::Links::AsThemselves);
    if (!names_something(status) || made_again.contains(platform::name_key(gone->path))) continue;
    // Not removed after all, or made by the run, which takes it away.
    if (!status.error && (status.identity == gone->identity || made.contains(status.identity))) {
      continue;
    }
    changed = true;
    report_about(gone->path, force ? "changed since the run; --force leaves it, and does not put "
                                     "back what the run removed there"
                                   : "changed since the run");
  }
  return changed;
}

// Appends a mark to the journal, made to last before the undo goes on.
std::error_code Undo::mark(std::span<const std::byte> record) {
  std::error_code error;
  if (!marks_.is_open()) {
    marks_ = disk_.open(path_, io::FileAccessKind::WrittenBack, error);
    // What a run or an undo cut short at the end protected nothing yet.
    if (!error) error = disk_.resize(marks_, marks_at_);
  }
  if (!error) {
    const platform::IoResult written = disk_.write(marks_, marks_at_, record);
    // A mark cut short is cut away, so that the journal still ends whole.
    if ((error = written.error)) {
      disk_.resize(marks_, marks_at_);
    } else {
      marks_at_ += written.bytes;
    }
  }
  if (!error) error = disk_.sync(marks_);
  if (error) marks_failed_ = true;
  return error;
}

bool has_moves(const format::Contents& contents) {
  return std::ranges::any_of(contents.records, [](const format::Record& record) {
    return std::holds_alternative<format::MovedRecord>(record);
  });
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
  // A run holds its journal locked until it ends, and an undo until it has
  // played it back.
  if ((error = disk.lock(journal))) {
    report_failure_of(path, error == std::errc::device_or_resource_busy
                                ? "in use by a run that has not ended, or by another undo; "
                                  "nothing was undone"
                                : error.message() + "; nothing was undone");
    return UndoOutcome::Refused;
  }
  if (disk.status_of(journal).size == 0) {
    report_failure_of(path,
                      std::string(kEmptyJournal) + "; it is left as it is; nothing was undone");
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
  Undo undo(disk, path, journal, contents.whole_length);
  const bool version1 = contents.version == 1;
  const Unrecorded unrecorded =
      version1 || contents.finished ? Unrecorded{} : undo.find_unrecorded(contents);
  if (!unrecorded.unproven.empty() && !options.force) {
    for (const std::string& unproven : unrecorded.unproven) undo.report_about(unproven, kUnproven);
    report_failure_of(path, "nothing was undone (--force puts back the rest)");
    return UndoOutcome::Refused;
  }
  bool over_edits = false;
  if (contents.finished) {
    // An undo that stopped left its own changes, which this one tells
    // apart from later edits only by its marks.
    const bool compared = !contents.undo_begun || contents.version >= 4;
    over_edits = compared && undo.report_changed_since_run(contents, options.force);
    if (over_edits && !options.force) {
      report_failure_of(path,
                        "files changed since its run; nothing was undone (--force puts them "
                        "back all the same)");
      return UndoOutcome::Refused;
    }
    if (!contents.undo_begun && (error = undo.mark(format::undoing_record()))) {
      report_failure_of(path, error.message() + "; nothing was undone");
      return UndoOutcome::Refused;
    }
  }
  // An undo of a run that had not finished marks how far it moved bytes
  // back after this, as one of a run that finished does after its check.
  if (!contents.finished && !contents.undo_begun && has_moves(contents)) {
    if ((error = undo.mark(format::undoing_record()))) {
      report_failure_of(path, error.message() + "; nothing was undone");
      return UndoOutcome::Refused;
    }
  }
  if (version1) {
    undo.play_back_version1(contents, options.force);
  } else {
    undo.play_back(contents, unrecorded);
  }
  undo.close_marks();
  if (!undo.all_put_back()) return UndoOutcome::Failed;
  disk.close(journal);
  if ((error = disk.remove_file(path)) ||
      (error = disk.sync_folder(platform::split_path(path).folder))) {
    report_failure_of(path, error.message());
    return UndoOutcome::Failed;
  }
  if (over_edits) return UndoOutcome::UndoneOverEdits;
  return version1 || contents.finished ? UndoOutcome::Undone : UndoOutcome::UndoneUnfinished;
}

namespace {

// Whether the file at `path` is a journal, whose run can be undone.
bool is_journal(io::Disk& disk, const std::string& path) {
  std::error_code error;
  io::OpenFile file = disk.open(path, io::FileAccessKind::AsItIs, error);
  return !error && disk.status_of(file).kind == platform::FileKind::Regular &&
         format::begins_as_journal(disk, file);
}

}  // namespace

std::string why_not_a_new_journal(io::Disk& disk, const std::string& path) {
  if (is_journal(disk, path)) {
    return "the journal exists already; undo its run with quilbor --undo " + path +
           ", or name another";
  }
  const platform::PathStatus status = disk.status(path, io::Links::AsThemselves);
  if (!status.error && status.kind == platform::FileKind::Regular && status.size == 0) {
    return "exists already, and is " + std::string(kEmptyJournal) +
           "; remove it, or name another journal";
  }
  return "exists already, and is no journal; name a journal that does not exist";
}

}  // namespace quilbor::journal
