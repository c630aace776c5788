#include "journal/journalled_files.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <limits>
#include <random>
#include <set>
#include <utility>

#include "io/paths.h"
#include "journal/journal_format.h"

namespace quilbor::journal {
namespace {

using format::kDiskBlock;
using platform::Creation;

// The journal has said why, on the line's place.
class JournalErrors : public std::error_category {
 public:
  const char* name() const noexcept override { return "journal"; }
  std::string message(int) const override { return "the journal could not be written"; }
  bool equivalent(int, const std::error_condition& condition) const noexcept override {
    return condition == io::Reported::failure;
  }
};

// The ranges of `ranges` within [0, length), those closer than a disk block
// joined: reading the few bytes between costs less than another record and
// another read.
std::vector<io::ByteRange> gathered(const io::ByteRanges& ranges, std::uint64_t length) {
  std::vector<io::ByteRange> result;
  for (const auto& [begin, end] : ranges.by_begin) {
    if (begin >= length) break;
    const io::ByteRange range{begin, std::min(end, length)};
    if (!result.empty() && range.begin - result.back().end < kDiskBlock) {
      result.back().end = range.end;
    } else {
      result.push_back(range);
    }
  }
  return result;
}

// Of [begin, end): the old bytes that no record holds yet, and the bytes a
// move put there, which an undo reads as the move left them.
std::vector<io::ByteRange> lost_by_change(const io::ByteRanges& saved, const io::ByteRanges& moved,
                                          std::uint64_t old_length, std::uint64_t begin,
                                          std::uint64_t end) {
  io::ByteRanges lost;
  for (const io::ByteRange& range : missing(saved, begin, std::min(end, old_length))) {
    add(lost, range.begin, range.end);
  }
  for (const io::ByteRange& range : held(moved, begin, end)) add(lost, range.begin, range.end);
  std::vector<io::ByteRange> ranges;
  for (const auto& [range_begin, range_end] : lost.by_begin)
    ranges.push_back({range_begin, range_end});
  return ranges;
}

// Digits that no other run's temporary names hold.
std::string random_digits() {
  std::random_device device;
  const std::uint64_t value = (std::uint64_t{device()} << 32) | device();
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
  return digits;
}

platform::OpenRule with_creation(platform::OpenRule rule, Creation creation) {
  rule.creation = creation;
  return rule;
}

}  // namespace

std::error_code journal_failed() {
  static const JournalErrors category;
  return {1, category};
}

// Appends a record that protects a change, a File, Bytes, Zeros or Meant
// record: it is synced before the change is made.
std::error_code JournalledFiles::append(std::span<const std::byte> record) {
  const std::error_code error = write_record(record);
  if (!error) protecting_end_ = end_;
  return error;
}

// Appends a Made record, which protects no change: what it names is made
// already, and a Made record lost with the power leaves the Meant record to
// find it by.
std::error_code JournalledFiles::append_made(std::span<const std::byte> record) {
  return write_record(record);
}

// One that cannot be written in full is cut away again, so that the journal
// still ends in its last whole record and later records are read.
std::error_code JournalledFiles::write_record(std::span<const std::byte> record) {
  const platform::IoResult written = disk().write(journal_, end_, record);
  if (!written.error) {
    end_ += written.bytes;
    return {};
  }
  if (!disk().resize(journal_, end_) && !disk().sync(journal_)) synced_end_ = end_;
  return written.error;
}

std::error_code JournalledFiles::sync_journal() {
  const std::error_code error = disk().sync(journal_);
  if (!error) synced_end_ = end_;
  return error;
}

// A record whose sync failed with its change, which was not made, may
// protect a later one: it is synced before that is made, or that is not
// made either.
std::error_code JournalledFiles::protect_change() {
  assert(stage_ == Stage::Running);
  if (protecting_end_ > synced_end_) {
    if (const std::error_code error = sync_journal()) {
      report_.failure(path_, error.message());
      return journal_failed();
    }
  }
  assert(protecting_end_ <= synced_end_);
  return {};
}

std::size_t JournalledFiles::add_file(JournalFile file) {
  file.number = static_cast<std::uint32_t>(files_.size() + 1);
  files_.push_back(std::move(file));
  return files_.size() - 1;
}

// Records a file that exists, as `status` shows it now.
std::optional<std::size_t> JournalledFiles::record_existing(const std::string& path,
                                                            const platform::PathStatus& status,
                                                            std::error_code& error) {
  const std::string canonical = disk().canonical_path(path, error);
  if (error) return std::nullopt;
  const std::size_t index = add_file({.before = {.path = canonical,
                                                 .existed = true,
                                                 .length = status.size,
                                                 .mode = status.mode,
                                                 .identity = status.identity,
                                                 .modification_time = status.modification_time}});
  const JournalFile& file = files_[index];
  if ((error = append(format::file_record({file.number, file.before})))) {
    files_.pop_back();
    return std::nullopt;
  }
  by_identity_.emplace(status.identity, index);
  return index;
}

// Records that the run means to make the file or folder at `meant`, and
// under which temporary name: should the run stop before it has given it
// its name, an undo knows to look there.
std::error_code JournalledFiles::record_meant(const std::string& meant, format::MadeKind kind,
                                              std::string& temporary, bool& recorded) {
  const std::string key = platform::name_key(meant);
  recorded = false;
  if (const auto found = meant_to_make_.find(key); found != meant_to_make_.end()) {
    temporary = found->second;
    return {};
  }
  temporary = next_temporary_name(meant);
  if (const std::error_code error = append(format::meant_record({kind, meant, temporary}))) {
    return error;
  }
  meant_to_make_.emplace(key, temporary);
  recorded = true;
  return {};
}

std::string JournalledFiles::next_temporary_name(const std::string& path) {
  return format::temporary_name(path, temporary_digits_, ++temporary_names_);
}

std::error_code JournalledFiles::record_meant_now(const std::string& meant, format::MadeKind kind,
                                                  std::string& temporary) {
  bool recorded = false;
  const std::error_code error = record_meant(meant, kind, temporary, recorded);
  if (error || !recorded) return error;
  return sync_journal();
}

std::error_code JournalledFiles::save_zeros(JournalFile& file, std::uint64_t begin,
                                            std::uint64_t end) {
  if (begin >= end) return {};
  if (const std::error_code error =
          append(format::zeros_record({file.number, begin, end - begin}))) {
    return error;
  }
  add(file.saved, begin, end);
  return {};
}

// Saves the data in [begin, end) of `source`, in records of at most
// kMostBytes; pieces of zeros only as their place.
std::error_code JournalledFiles::save_data(JournalFile& file, io::OpenFile& source,
                                           std::uint64_t begin, std::uint64_t end) {
  if (record_.empty()) record_.resize(format::kBytesRecordOverhead + format::kMostBytes);
  const std::span record = std::span(record_);
  while (begin < end) {
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, format::kMostBytes));
    const std::span bytes = record.subspan(format::kRecordHead + format::kBytesHead, length);
    const platform::IoResult got = io::read_fully(disk(), source, begin, bytes);
    if (got.error) return got.error;
    // A file that ends before its old length held no more: the length puts
    // the rest back.
    if (got.bytes == 0) break;
    if (format::is_all_zeros(bytes.first(got.bytes))) {
      if (const std::error_code error = save_zeros(file, begin, begin + got.bytes)) return error;
    } else {
      const std::span sealed = record.first(format::kBytesRecordOverhead + got.bytes);
      format::seal_bytes_record(sealed, file.number, begin);
      if (const std::error_code error = append(sealed)) return error;
      add(file.saved, begin, begin + got.bytes);
    }
    begin += got.bytes;
  }
  return {};
}

// Saves the file's bytes in each of `ranges` as they are now, from one open
// of it: its holes as holes, its data in records.
std::error_code JournalledFiles::save_ranges(JournalFile& file,
                                             const std::vector<io::ByteRange>& ranges) {
  if (ranges.empty()) return {};
  std::error_code error;
  io::OpenFile source = disk().open(file.before.path, io::FileAccessKind::AsItIs, error);
  if (error) return error;
  for (const io::ByteRange& range : ranges) {
    for (std::uint64_t at = range.begin; at < range.end;) {
      const platform::Extent data = disk().next_data(source, at, range.end, error);
      if (error) return error;
      if ((error = save_zeros(file, at, data.begin))) return error;
      if ((error = save_data(file, source, data.begin, data.end))) return error;
      at = std::max(data.end, data.begin + 1);
    }
  }
  return disk().close(source);
}

// A file the planned run changes, as it is on disk now.
std::error_code JournalledFiles::plan_changed(const io::ChangedFile& planned) {
  const platform::PathStatus status = disk().status(planned.path, io::Links::Followed);
  if (status.error) return status.error;
  if (!io::can_be_put_back(status.kind) || by_identity_.contains(status.identity)) return {};
  std::error_code error;
  const std::optional<std::size_t> index = record_existing(planned.path, status, error);
  if (error) return error;
  return save_ranges(files_[*index], gathered(planned.old_bytes, status.size));
}

std::error_code JournalledFiles::begin(const std::string& path, const io::ChangePlan& plan) {
  path_ = path;
  std::error_code error;
  temporary_digits_ = random_digits();
  journal_ = disk().open(path, io::FileAccessKind::Journal, error);
  if (error) return error;
  // Held until the run ends, so that no undo plays back a run still going.
  error = disk().lock(journal_);
  // Step 1: the header.
  if (!error) error = append(format::header(format::kThisSystem));
  // Step 2: the plan.
  for (const io::ChangedFile& planned : plan.changed) {
    if (!error) error = plan_changed(planned);
  }
  for (const io::MadePath& made : plan.made) {
    // Something there already is no longer made by the run: the run saves
    // it as it finds it.
    if (!error && disk().status(made.path, io::Links::AsThemselves).error) {
      std::string temporary;
      bool recorded = false;
      error =
          record_meant(made.path, made.folder ? format::MadeKind::Folder : format::MadeKind::File,
                       temporary, recorded);
    }
  }
  // Step 3: the Seal.
  if (!error) error = append(format::seal_record(end_));
  // Step 4: the sync, of the journal's own name in its folder too.
  if (!error) error = sync_journal();
  if (!error) error = disk().sync_folder(platform::split_path(path).folder);
  if (error) {
    remove();
    return error;
  }
  // Step 5 begins.
  stage_ = Stage::Running;
  return {};
}

io::OpenFile JournalledFiles::hold(Opened opened) {
  const std::size_t slot = opened.file.slot();
  if (slot >= journal_file_at_slot_.size()) journal_file_at_slot_.resize(slot + 1);
  journal_file_at_slot_[slot] = opened.journal_file;
  return std::move(opened.file);
}

JournalledFiles::Opened JournalledFiles::open_existing(const std::string& path,
                                                       const platform::PathStatus& status,
                                                       platform::OpenRule rule,
                                                       std::error_code& error) {
  if (!io::can_be_put_back(status.kind)) return {disk().open(path, rule, error), {}, {}};
  std::optional<std::size_t> index;
  if (const auto found = by_identity_.find(status.identity); found != by_identity_.end()) {
    index = found->second;
  } else {
    std::error_code journal_error;
    index = record_existing(path, status, journal_error);
    if (!journal_error) journal_error = sync_journal();
    if (journal_error) return {{}, {}, journal_error};
  }
  return {disk().open(path, rule, error), index, {}};
}

// Opens a path that names no file yet, and learns whether the open made it.
// A path that ends in a separator names a folder: no file is made there.
JournalledFiles::Opened JournalledFiles::open_new(const std::string& path, platform::OpenRule rule,
                                                  std::error_code& error) {
  if (path.empty() || platform::is_separator(path.back())) {
    io::OpenFile file = disk().open(path, with_creation(rule, Creation::CreateNew), error);
    if (!error) error = platform::file_made_as_folder();
    return {};
  }
  const std::string meant = io::path_to_make(disk(), path);
  // Links that lead nowhere in the end, or a file another program made
  // meanwhile: the open says why it fails, or finds the file.
  if (!disk().status(meant, io::Links::AsThemselves).error) return open_unseen(path, rule, error);
  std::string temporary;
  if (const std::error_code journal_error =
          record_meant_now(meant, format::MadeKind::File, temporary)) {
    return {{}, {}, journal_error};
  }
  // The handle that made it keeps it open for the line: a file the umask
  // makes read-only may not be opened for writing again.
  if ((error = protect_change())) return {};
  io::OpenFile file = disk().open(temporary, with_creation(rule, Creation::CreateNew), error);
  if (error) return {};
  const platform::PathStatus status = disk().status_of(file);
  std::error_code journal_error = status.error;
  if (!journal_error) {
    journal_error =
        append_made(format::made_record({format::MadeKind::File, status.identity, meant}));
  }
  if (!journal_error) error = disk().rename_new(temporary, meant);
  if (error == std::errc::device_or_resource_busy) {
    // A system that renames no file held open: it is opened again under
    // its name.
    disk().close(file);
    error = disk().rename_new(temporary, meant);
    if (!error) file = disk().open(path, with_creation(rule, Creation::OpenExisting), error);
    if (error) disk().remove_file(temporary);
  } else if (journal_error || error) {
    // What the journal cannot record as made is not left made.
    disk().close(file);
    disk().remove_file(temporary);
  }
  if (journal_error) return {{}, {}, journal_error};
  if (error == std::errc::file_exists) {
    // Another program made it meanwhile: saved as it is found.
    io::OpenFile found = disk().open(path, with_creation(rule, Creation::OpenExisting), error);
    if (error) return {};
    return open_as_found(path, found, rule, error);
  }
  if (error) return {};
  const std::size_t index = add_file(
      {.before = {.path = meant, .existed = false, .identity = status.identity}, .changed = true});
  by_identity_.emplace(status.identity, index);
  return {std::move(file), index, {}};
}

// Opens a path whose look failed, where the open makes nothing: opened as
// it is first, so that it is saved before an open that may change it.
JournalledFiles::Opened JournalledFiles::open_unseen(const std::string& path,
                                                     platform::OpenRule rule,
                                                     std::error_code& error) {
  platform::OpenRule as_it_is = with_creation(rule, Creation::OpenExisting);
  as_it_is.attributes = platform::Attributes::Keep;
  io::OpenFile file = disk().open(path, as_it_is, error);
  if (error) return {};
  return open_as_found(path, file, rule, error);
}

// Opens a file that `found`, open as it is, shows: saved as it is before the
// open that may change it.
JournalledFiles::Opened JournalledFiles::open_as_found(const std::string& path, io::OpenFile& found,
                                                       platform::OpenRule rule,
                                                       std::error_code& error) {
  const platform::PathStatus status = disk().status_of(found);
  disk().close(found);
  if (status.error) return {{}, {}, status.error};
  return open_existing(path, status, rule, error);
}

JournalledFiles::Opened JournalledFiles::open_journalled(const std::string& path,
                                                         platform::OpenRule rule,
                                                         std::error_code& error) {
  if (rule.access == platform::Access::Read && rule.attributes == platform::Attributes::Keep) {
    return {disk().open(path, rule, error), {}, {}};
  }
  if (const auto named = by_named_path_.find(path); named != by_named_path_.end()) {
    return {disk().open(path, rule, error), named->second, {}};
  }
  const platform::PathStatus status = disk().status(path, io::Links::Followed);
  Opened opened;
  if (!status.error) {
    opened = open_existing(path, status, rule, error);
  } else if (rule.creation != Creation::OpenExisting) {
    // The open says why it cannot make the file, or records what it made.
    opened = open_new(path, rule, error);
  } else if (status.error == std::errc::no_such_file_or_directory) {
    error = status.error;
  } else {
    opened = open_unseen(path, rule, error);
  }
  if (!error && !opened.journal_error && opened.journal_file) {
    by_named_path_.emplace(path, *opened.journal_file);
  }
  return opened;
}

io::OpenFile JournalledFiles::open_by_rule(const std::string& path, platform::OpenRule rule,
                                           std::error_code& error) {
  error.clear();
  Opened opened = open_journalled(path, rule, error);
  if (opened.journal_error) {
    report_.failure(path_, opened.journal_error.message());
    error = journal_failed();
    return {};
  }
  if (error) return {};
  return hold(std::move(opened));
}

std::error_code JournalledFiles::save_lost(JournalFile& file, std::uint64_t begin,
                                           std::uint64_t end) {
  const std::vector<io::ByteRange> ranges =
      lost_by_change(file.saved, file.moved, file.before.length, begin, end);
  if (ranges.empty()) return {};
  if (const std::error_code error = save_ranges(file, ranges)) return error;
  io::remove(file.moved, begin, end);
  return {};
}

std::error_code JournalledFiles::save_before_image(io::OpenFile& file, std::uint64_t begin,
                                                   std::uint64_t end) {
  const std::optional<std::size_t> index = journal_file_of(file);
  if (!index) return {};
  JournalFile& saved = files_[*index];
  saved.changed = true;
  if (!saved.before.existed) return {};
  const std::uint64_t saved_end = end_;
  std::error_code error = save_lost(saved, begin, end);
  if (!error && end_ > saved_end) error = sync_journal();
  if (!error) return {};
  report_.failure(path_, error.message());
  return journal_failed();
}

std::error_code JournalledFiles::save_before_cut(io::OpenFile& file, std::uint64_t length) {
  return save_before_image(file, length, std::numeric_limits<std::uint64_t>::max());
}

std::error_code JournalledFiles::record_move(JournalFile& file, io::OpenFile& reader,
                                             std::uint64_t from, std::uint64_t to,
                                             const format::MoveParts& parts,
                                             std::span<const std::byte> pass) {
  const std::uint64_t outside_begin = to + parts.outside.begin;
  const std::uint64_t outside_end = to + parts.outside.end;
  outside_.resize(static_cast<std::size_t>(parts.outside.length()));
  // Past the file's end, the destination held nothing: zeros, as it reads
  // once the undo has put the old length back.
  const platform::IoResult got = io::read_fully(disk(), reader, outside_begin, outside_);
  if (got.error) return got.error;
  std::fill(outside_.begin() + static_cast<std::ptrdiff_t>(got.bytes), outside_.end(),
            std::byte{0});
  const auto part = [pass](const io::ByteRange& range) { return format::part_of(pass, range); };
  std::error_code error;
  format::MovedRecord moved{.file = file.number, .from = from, .to = to, .length = pass.size()};
  moved.outside_before = format::digest_of(outside_, error);
  if (!error) moved.outside_after = format::digest_of(part(parts.outside), error);
  if (!error) moved.inside_before = format::digest_of(part(parts.inside_in_source), error);
  if (!error) moved.inside_after = format::digest_of(part(parts.inside), error);
  if (!error) error = save_lost(file, outside_begin, outside_end);
  if (!error) error = append(format::moved_record(moved));
  if (!error) error = sync_journal();
  if (error) return error;
  // What the destination held inside the source goes back with the bytes;
  // what it holds now, an undo reads.
  add(file.saved, to, std::min(to + pass.size(), file.before.length));
  add(file.moved, to, to + pass.size());
  return {};
}

platform::IoResult JournalledFiles::write(io::OpenFile& file, std::uint64_t position,
                                          std::span<const std::byte> from) {
  if (const std::error_code error = save_before_image(file, position, position + from.size())) {
    return {0, error};
  }
  if (const std::error_code error = protect_change()) return {0, error};
  return disk().write(file, position, from);
}

platform::IoResult JournalledFiles::copy(io::OpenFile& from, std::uint64_t from_position,
                                         io::OpenFile& to, std::uint64_t to_position,
                                         std::size_t count) {
  if (const std::error_code error = save_before_image(to, to_position, to_position + count)) {
    return {0, error};
  }
  if (const std::error_code error = protect_change()) return {0, error};
  return disk().copy(from, from_position, to, to_position, count);
}

// A pass that overlaps its source is recorded as a move: what its
// destination held inside the source stays in the file, shifted, and only
// the rest is saved. The part outside the source is written first, so that
// a pass cut short there leaves the source whole; the part inside, cut
// short, is put back as it was, which the pass still holds.
platform::IoResult JournalledFiles::move(io::OpenFile& reader, io::OpenFile& file,
                                         std::uint64_t from, std::uint64_t to,
                                         std::span<std::byte> pass) {
  const std::uint64_t length = pass.size();
  const std::optional<std::size_t> index = journal_file_of(file);
  const bool overlapping = from != to && to < from + length && from < to + length;
  if (!index || !files_[*index].before.existed || !overlapping) {
    return io::move_through(*this, reader, file, from, to, pass);
  }
  JournalFile& moved = files_[*index];
  moved.changed = true;
  if (const std::error_code error = io::read_exactly(disk(), reader, from, pass)) return {0, error};
  const format::MoveParts parts = format::move_parts(from, to, length);
  if (const std::error_code error = record_move(moved, reader, from, to, parts, pass)) {
    report_.failure(path_, error.message());
    return {0, journal_failed()};
  }
  if (const std::error_code error = protect_change()) return {0, error};
  const auto part = [pass](const io::ByteRange& range) { return format::part_of(pass, range); };
  const std::uint64_t inside = to + parts.inside.begin;
  if (const std::error_code error =
          io::write_exactly(disk(), file, to + parts.outside.begin, part(parts.outside))) {
    return {0, error};
  }
  if (const std::error_code error = io::write_exactly(disk(), file, inside, part(parts.inside))) {
    io::write_exactly(disk(), file, inside, part(parts.inside_in_source));
    return {0, error};
  }
  return {pass.size(), {}};
}

std::error_code JournalledFiles::resize(io::OpenFile& file, std::uint64_t length) {
  if (const std::error_code error = save_before_cut(file, length)) return error;
  if (const std::error_code error = protect_change()) return error;
  return disk().resize(file, length);
}

std::error_code JournalledFiles::zero_range(io::OpenFile& file, std::uint64_t position,
                                            std::uint64_t length) {
  if (const std::error_code error = save_before_image(file, position, position + length)) {
    return error;
  }
  if (const std::error_code error = protect_change()) return error;
  return disk().zero_range(file, position, length);
}

// Something at the path, a link even, is made no folder of the run's: the
// system says what it is.
std::error_code JournalledFiles::make_folder(const std::string& path) {
  const std::string named = io::without_trailing_separators(path);
  if (!disk().status(named, io::Links::AsThemselves).error) return disk().make_folder(path);
  const std::string meant = io::path_to_make(disk(), named);
  std::string temporary;
  std::error_code journal_error = record_meant_now(meant, format::MadeKind::Folder, temporary);
  if (!journal_error) {
    if (const std::error_code error = protect_change()) return error;
    if (const std::error_code error = disk().make_folder(temporary)) return error;
    const platform::PathStatus status = disk().status(temporary, io::Links::AsThemselves);
    journal_error = status.error;
    if (!journal_error) {
      journal_error =
          append_made(format::made_record({format::MadeKind::Folder, status.identity, meant}));
    }
    if (!journal_error) {
      if (const std::error_code error = disk().rename_new(temporary, meant)) {
        disk().remove_folder(temporary);
        return error;
      }
      folders_made_.push_back({meant, status.identity});
      return {};
    }
    // What the journal cannot record as made is not left made.
    disk().remove_folder(temporary);
  }
  report_.failure(path_, journal_error.message());
  return journal_failed();
}

bool JournalledFiles::is_made_by_run(const platform::FileIdentity& identity) const {
  if (const auto found = by_identity_.find(identity); found != by_identity_.end()) {
    return !files_[found->second].before.existed;
  }
  return std::ranges::any_of(folders_made_,
                             [&](const MadeFolder& made) { return made.identity == identity; });
}

// Records what makes the file or folder that existed at `path` again: every
// old byte of a file, then its Gone record, synced.
std::error_code JournalledFiles::record_gone(const std::string& path,
                                             const platform::PathStatus& status,
                                             format::MadeKind kind) {
  std::error_code error;
  format::GoneRecord gone{.kind = kind, .mode = status.mode, .identity = status.identity};
  if (kind == format::MadeKind::File) {
    std::optional<std::size_t> index;
    if (const auto found = by_identity_.find(status.identity); found != by_identity_.end()) {
      index = found->second;
    } else if (!(index = record_existing(path, status, error))) {
      return error;
    }
    // Its bytes are saved whole; whether the removal took is the disk's to
    // say, and a file still there is as the lines left it.
    JournalFile& file = files_[*index];
    if ((error = save_lost(file, 0, std::numeric_limits<std::uint64_t>::max()))) return error;
    gone.file = file.number;
    gone.mode = file.before.mode;
  }
  // The name removed, which may be another than the one a line opened.
  gone.path = disk().canonical_path(io::without_trailing_separators(path), error);
  if (error) return error;
  gone.temporary = next_temporary_name(gone.path);
  if ((error = append(format::gone_record(gone)))) return error;
  if ((error = sync_journal())) return error;
  removed_from_.insert(platform::split_path(gone.path).folder);
  return {};
}

// What the run made goes without a word; what existed, once the journal
// holds what makes it again. A path that named it names it no more.
std::error_code JournalledFiles::remove_recorded(const std::string& path, format::MadeKind kind) {
  const bool folder = kind == format::MadeKind::Folder;
  // What the name is, whatever its separators at the end: the system says
  // why it removes no other kind.
  const platform::PathStatus status =
      disk().status(io::without_trailing_separators(path), io::Links::AsThemselves);
  if (status.error) return status.error;
  if (const std::error_code refusal = io::why_not_removed(status.kind, status.names);
      !folder && refusal) {
    return refusal;
  }
  const bool puts_back = folder ? status.kind == platform::FileKind::Directory
                                : status.kind == platform::FileKind::Regular;
  if (puts_back && !is_made_by_run(status.identity)) {
    if (const std::error_code journal_error = record_gone(path, status, kind)) {
      report_.failure(path_, journal_error.message());
      return journal_failed();
    }
  }
  if (const std::error_code journal_error = protect_change()) return journal_error;
  const std::error_code error = folder ? disk().remove_folder(path) : disk().remove_file(path);
  if (!error) {
    std::erase_if(by_named_path_, [&](const auto& named) {
      return files_[named.second].before.identity == status.identity;
    });
    // What the run makes next may be given its identity.
    if (status.kind == platform::FileKind::Regular) by_identity_.erase(status.identity);
  }
  return error;
}

std::error_code JournalledFiles::remove_file(const std::string& path) {
  return remove_recorded(path, format::MadeKind::File);
}

std::error_code JournalledFiles::remove_folder(const std::string& path) {
  return remove_recorded(path, format::MadeKind::Folder);
}

platform::IoResult JournalledFiles::write_window(io::OpenFile& file, std::uint64_t position,
                                                 const io::Window& window) {
  if (const std::error_code error = save_before_image(file, position, position + window.length())) {
    return {0, error};
  }
  if (const std::error_code error = protect_change()) return {0, error};
  return disk().write_window(file, position, window);
}

// Records how the run left a file or folder it changed or made; one that a
// look cannot show leaves the journal unfinished, to be played back whole.
std::error_code JournalledFiles::record_left(const platform::PathStatus& status,
                                             const std::string& path, std::uint32_t& left) {
  ++left;
  return append(format::left_record({status.identity, status.size, status.change_time, path}));
}

// Step 6 begins: what the End record vouches for is on the disk before it,
// every file the run changed or made as the run left it, and the names of
// what it made in their folders.
std::error_code JournalledFiles::sync_changes() {
  assert(stage_ == Stage::Running);
  stage_ = Stage::Synced;
  std::set<std::string> folders;
  for (const JournalFile& file : files_) {
    if (!file.changed) continue;
    if (const std::error_code error = sync_changed_file(file.before)) return error;
    if (!file.before.existed) folders.insert(platform::split_path(file.before.path).folder);
  }
  for (const MadeFolder& folder : folders_made_) {
    folders.insert(platform::split_path(folder.path).folder);
  }
  for (const std::string& folder : folders) {
    if (const std::error_code error = disk().sync_folder(folder)) return error;
  }
  // A folder the run removed things from and then removed itself leaves
  // the removal in its own folder, synced for it.
  for (const std::string& folder : removed_from_) {
    if (folders.contains(folder)) continue;
    const std::error_code error = disk().sync_folder(folder);
    if (error && error != std::errc::no_such_file_or_directory) return error;
  }
  return {};
}

// A file gone, or another in its place, holds nothing of the run's to make
// last: its Left record says so. One the run left read-only is synced
// through a handle that only reads it, where the system can.
std::error_code JournalledFiles::sync_changed_file(const io::FileBefore& before) {
  std::error_code error;
  io::OpenFile file = disk().open(before.path, io::FileAccessKind::WrittenBack, error);
  if (error == std::errc::permission_denied) {
    file = disk().open(before.path, io::FileAccessKind::AsItIs, error);
  }
  // Gone, or a folder in its place.
  if (error == std::errc::no_such_file_or_directory || error == std::errc::is_a_directory) {
    return {};
  }
  if (error) return error;
  const platform::PathStatus status = disk().status_of(file);
  if (!status.error && status.identity == before.identity) error = disk().sync(file);
  const std::error_code closed = disk().close(file);
  return error ? error : closed;
}

std::error_code JournalledFiles::finish() {
  std::uint32_t left = 0;
  std::error_code error = sync_changes();
  const auto leave = [&](const std::string& path, const platform::FileIdentity& identity,
                         std::optional<std::uint32_t> unchanged_mode) {
    if (error) return;
    const platform::PathStatus status = disk().status(path, io::Links::AsThemselves);
    // Gone, or another in its place: there is nothing of the run's to check.
    if (status.error == std::errc::no_such_file_or_directory || status.identity != identity) {
      if (status.error && status.error != std::errc::no_such_file_or_directory)
        error = status.error;
      return;
    }
    // Only an open that reset its attributes touched it, and they are as
    // they were.
    if (unchanged_mode && status.mode == *unchanged_mode) return;
    error = record_left(status, path, left);
  };
  for (const JournalFile& file : files_) {
    leave(file.before.path, file.before.identity,
          file.before.existed && !file.changed ? std::optional(file.before.mode) : std::nullopt);
  }
  for (const MadeFolder& folder : folders_made_) leave(folder.path, folder.identity, std::nullopt);
  assert(stage_ == Stage::Synced);
  if (!error) error = append(format::end_record(left));
  if (!error) error = sync_journal();
  const std::error_code closed = disk().close(journal_);
  return error ? error : closed;
}

std::error_code JournalledFiles::leave_unfinished() {
  const std::error_code error = sync_journal();
  const std::error_code closed = disk().close(journal_);
  return error ? error : closed;
}

std::error_code JournalledFiles::remove() {
  if (journal_.is_open()) disk().close(journal_);
  return disk().remove_file(path_);
}

}  // namespace quilbor::journal
