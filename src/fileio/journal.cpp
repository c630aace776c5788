#include "fileio/journal.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "fileio/journal_format.h"

namespace quilbor {
namespace {

namespace format = journal_format;

using platform::Creation;

// Old bytes this close to each other are saved as one range: reading the
// few bytes between costs less than another record and another read.
constexpr std::uint64_t kDiskBlock = 0x1000;

// As many links as Linux follows in one path before it gives up.
constexpr int kMostLinks = 40;

class JournalErrors : public std::error_category {
 public:
  const char* name() const noexcept override { return "journal"; }
  std::string message(int) const override { return "the journal could not be written"; }
};

// Appends a record. One that cannot be written in full is cut away again,
// so that the journal still ends in its last whole record and later records
// are read.
std::error_code append(Journal& journal, std::span<const std::byte> record) {
  const platform::IoResult written = platform::write(journal.file, journal.end, record);
  if (!written.error) {
    journal.end += written.bytes;
    return {};
  }
  if (platform::resize(journal.file, journal.end)) return written.error;
  platform::sync(journal.file);
  return written.error;
}

std::error_code make_lasting(Journal& journal) { return platform::sync(journal.file); }

bool can_be_put_back(platform::FileKind kind) {
  return kind == platform::FileKind::Regular || kind == platform::FileKind::BlockDevice;
}

std::size_t add_file(Journal& journal, JournalFile file) {
  file.number = static_cast<std::uint32_t>(journal.files.size() + 1);
  journal.files.push_back(std::move(file));
  return journal.files.size() - 1;
}

// Records a file that exists, as `status` shows it now.
std::size_t record_existing(Journal& journal, const std::string& path,
                            const platform::PathStatus& status, std::error_code& error) {
  const std::string canonical = platform::canonical_path(path, error);
  if (error) return kNotJournalled;
  const std::size_t index = add_file(
      journal, {0, canonical, true, status.size, status.mode, status.identity, {}, false});
  const JournalFile& file = journal.files[index];
  error = append(journal, format::file_record({file.number, true, file.old_length, file.old_mode,
                                               file.identity, file.path}));
  if (error) {
    journal.files.pop_back();
    return kNotJournalled;
  }
  journal.by_identity.emplace(status.identity, index);
  return index;
}

// Where a file or folder the run means to make will be: in its folder as
// the system finds that folder, or where a link at its name leads.
std::string path_to_make(std::string path) {
  std::error_code error;
  for (int links = 0;; ++links) {
    const platform::SplitPath split = platform::split_path(path);
    std::string folder = platform::canonical_path(split.folder, error);
    if (error) return platform::absolute_path(path, error);
    if (!platform::is_separator(folder.back())) folder.push_back(platform::kSeparator);
    std::string made = folder + split.name;
    if (links == kMostLinks || platform::link_status(made).kind != platform::FileKind::Link) {
      return made;
    }
    std::string target = platform::read_link(made, error);
    if (error) return made;
    path = platform::split_root(target).root.empty() ? folder + target : target;
  }
}

// Records that the run means to make the file or folder at `path`: should
// the run stop before it has recorded what it made, an undo knows to look.
std::error_code record_meant(Journal& journal, const std::string& path, bool folder) {
  if (!journal.meant_to_make.insert(platform::name_key(path)).second) return {};
  if (folder) return append(journal, format::folder_record({path}));
  const std::size_t index = add_file(journal, {0, path, false, 0, 0, {}, {}, false});
  return append(journal, format::file_record({journal.files[index].number, false, 0, 0, {}, path}));
}

std::span<std::byte> record_buffer(Journal& journal) {
  if (journal.record.empty()) {
    journal.record.resize(format::kBytesRecordOverhead + format::kMostBytes);
  }
  return journal.record;
}

std::error_code save_zeros(Journal& journal, JournalFile& file, std::uint64_t begin,
                           std::uint64_t end) {
  if (begin >= end) return {};
  if (const std::error_code error =
          append(journal, format::zeros_record({file.number, begin, end - begin}))) {
    return error;
  }
  add(file.saved, begin, end);
  return {};
}

// Saves the data in [begin, end) of `source`, in records of at most
// kMostBytes; pieces of zeros only as their place.
std::error_code save_data(Journal& journal, JournalFile& file, platform::File& source,
                          std::uint64_t begin, std::uint64_t end) {
  const std::span record = record_buffer(journal);
  while (begin < end) {
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, format::kMostBytes));
    const std::span bytes =
        record.subspan(format::kRecordHead + format::kBytesHead, length);
    std::size_t filled = 0;
    while (filled < length) {
      const platform::IoResult got = platform::read(source, begin + filled, bytes.subspan(filled));
      if (got.error) return got.error;
      // A file that ends before its old length held no more: the length
      // puts the rest back.
      if (got.bytes == 0) break;
      filled += got.bytes;
    }
    if (filled == 0) break;
    if (format::is_all_zeros(bytes.first(filled))) {
      if (const std::error_code error = save_zeros(journal, file, begin, begin + filled)) {
        return error;
      }
    } else {
      const std::span sealed = record.first(format::kBytesRecordOverhead + filled);
      format::seal_bytes_record(sealed, file.number, begin);
      if (const std::error_code error = append(journal, sealed)) return error;
      add(file.saved, begin, begin + filled);
    }
    begin += filled;
  }
  return {};
}

// Saves the file's bytes in each of `ranges` as they are now, from one open
// of it: its holes as holes, its data in records.
std::error_code save_ranges(Journal& journal, JournalFile& file,
                            const std::vector<ByteRange>& ranges) {
  if (ranges.empty()) return {};
  std::error_code error;
  platform::File source =
      platform::open(file.path,
                     {platform::Access::Read, platform::Share::ReadWrite, Creation::OpenExisting,
                      platform::Attributes::Keep},
                     error);
  if (error) return error;
  for (const ByteRange& range : ranges) {
    for (std::uint64_t at = range.begin; at < range.end;) {
      const platform::Extent data = platform::next_data(source, at, range.end, error);
      if (error) return error;
      if ((error = save_zeros(journal, file, at, data.begin))) return error;
      if ((error = save_data(journal, file, source, data.begin, data.end))) return error;
      at = std::max(data.end, data.begin + 1);
    }
  }
  return {};
}

// The ranges of `ranges` within [0, length), those closer than a disk block
// joined.
std::vector<ByteRange> gathered(const ByteRanges& ranges, std::uint64_t length) {
  std::vector<ByteRange> result;
  for (const auto& [begin, end] : ranges.by_begin) {
    if (begin >= length) break;
    const ByteRange range{begin, std::min(end, length)};
    if (!result.empty() && range.begin - result.back().end < kDiskBlock) {
      result.back().end = range.end;
    } else {
      result.push_back(range);
    }
  }
  return result;
}

bool changes(const ModelFile& file) {
  return !file.changed.by_begin.empty() || file.length != file.original_length ||
         file.attributes_reset;
}

// A file the planned run changes, as it is on disk now.
std::error_code plan_existing(Journal& journal, const ModelFile& planned) {
  const platform::PathStatus status = platform::status(planned.path);
  if (status.error) return status.error;
  if (!can_be_put_back(status.kind) || journal.by_identity.contains(status.identity)) return {};
  std::error_code error;
  const std::size_t index = record_existing(journal, planned.path, status, error);
  if (error) return error;
  return save_ranges(journal, journal.files[index], gathered(planned.changed, status.size));
}

std::error_code sync_journal_folder(const Journal& journal) {
  return platform::sync_folder(platform::split_path(journal.path).folder);
}

// Removes what an open made before the journal could record it.
void take_back(const std::string& path, platform::File& file) {
  platform::close(file);
  platform::remove_file(path);
}

JournalledOpen opened_as(platform::File file, std::size_t journal_file) {
  JournalledOpen opened;
  opened.file = std::move(file);
  opened.journal_file = journal_file;
  return opened;
}

JournalledOpen journal_failure(std::error_code journal_error) {
  JournalledOpen failed;
  failed.journal_error = journal_error;
  return failed;
}

JournalledOpen open_existing(Journal& journal, const std::string& path,
                             const platform::PathStatus& status, platform::OpenRule rule,
                             std::error_code& error) {
  if (!can_be_put_back(status.kind)) return opened_as(platform::open(path, rule, error), kNotJournalled);
  std::size_t index = kNotJournalled;
  if (const auto found = journal.by_identity.find(status.identity);
      found != journal.by_identity.end()) {
    index = found->second;
  } else {
    std::error_code journal_error;
    index = record_existing(journal, path, status, journal_error);
    if (!journal_error) journal_error = make_lasting(journal);
    if (journal_error) return journal_failure(journal_error);
  }
  return opened_as(platform::open(path, rule, error), index);
}

// Opens a path that names no file yet, and learns whether the open made it.
// A path that ends in a separator names a folder: no file is meant there.
JournalledOpen open_new(Journal& journal, const std::string& path, platform::OpenRule rule,
                        std::error_code& error) {
  const bool names_a_folder = path.empty() || platform::is_separator(path.back());
  const std::string meant = names_a_folder ? std::string() : path_to_make(path);
  if (!meant.empty() && !journal.meant_to_make.contains(platform::name_key(meant))) {
    std::error_code journal_error = record_meant(journal, meant, false);
    if (!journal_error) journal_error = make_lasting(journal);
    if (journal_error) return journal_failure(journal_error);
  }
  platform::OpenRule creating = rule;
  creating.creation = Creation::CreateNew;
  platform::File file = platform::open(path, creating, error);
  if (error == std::errc::file_exists) {
    // Another program made it meanwhile: saved as it is found.
    platform::OpenRule existing = rule;
    existing.creation = Creation::OpenExisting;
    file = platform::open(path, existing, error);
    if (!error) {
      const platform::PathStatus status = platform::status_of(file);
      platform::close(file);
      return open_existing(journal, path, status, rule, error);
    }
    // A link that names a file yet to be made.
    if (error == std::errc::no_such_file_or_directory) file = platform::open(path, rule, error);
  }
  if (error) return {};
  std::error_code journal_error;
  JournalFile made{0, platform::canonical_path(path, journal_error), false, 0, 0,
                   platform::identity_of(file), {}, true};
  if (!journal_error) {
    journal_error =
        append(journal, format::made_record({format::MadeKind::File, made.identity, made.path}));
  }
  if (journal_error) {
    take_back(path, file);
    return journal_failure(journal_error);
  }
  const platform::FileIdentity identity = made.identity;
  const std::size_t index = add_file(journal, std::move(made));
  journal.by_identity.emplace(identity, index);
  return opened_as(std::move(file), index);
}

// Opens a path whose look failed, where the open makes nothing: opened as
// it is first, so that it is saved before an open that may change it.
JournalledOpen open_unseen(Journal& journal, const std::string& path, platform::OpenRule rule,
                           std::error_code& error) {
  platform::File file = platform::open(
      path, {rule.access, rule.share, Creation::OpenExisting, platform::Attributes::Keep,
             rule.streams},
      error);
  if (error) return {};
  const platform::PathStatus status = platform::status_of(file);
  platform::close(file);
  return open_existing(journal, path, status, rule, error);
}

}  // namespace

std::error_code create_journal(Journal& journal, const std::string& path) {
  std::error_code error;
  journal.path = path;
  journal.file = platform::open(
      path, {platform::Access::Write, platform::Share::Read, Creation::CreateNew,
             platform::Attributes::Keep},
      error);
  if (error) return error;
  return append(journal, format::header(format::kThisSystem));
}

std::error_code write_plan(Journal& journal, const FileModel& model) {
  for (const ModelFile& planned : model.files) {
    if (!planned.existed || !changes(planned) || !can_be_put_back(planned.kind)) continue;
    if (const std::error_code error = plan_existing(journal, planned)) return error;
  }
  for (const std::size_t made : model.made_in_order) {
    const ModelFile& planned = model.files[made];
    // Something there already is no longer made by the run: the run saves
    // it as it finds it.
    if (!platform::link_status(planned.path).error) continue;
    if (const std::error_code error =
            record_meant(journal, planned.path, planned.kind == platform::FileKind::Directory)) {
      return error;
    }
  }
  if (const std::error_code error = append(journal, format::seal_record(journal.end))) {
    return error;
  }
  if (const std::error_code error = make_lasting(journal)) return error;
  // The journal's own name in its folder, too.
  return sync_journal_folder(journal);
}

JournalledOpen open_journalled(Journal& journal, const std::string& path, platform::OpenRule rule,
                               std::error_code& error) {
  error.clear();
  if (rule.access == platform::Access::Read && rule.attributes == platform::Attributes::Keep) {
    return opened_as(platform::open(path, rule, error), kNotJournalled);
  }
  if (const auto named = journal.by_named_path.find(path); named != journal.by_named_path.end()) {
    return opened_as(platform::open(path, rule, error), named->second);
  }
  const platform::PathStatus status = platform::status(path);
  JournalledOpen opened;
  if (!status.error) {
    opened = open_existing(journal, path, status, rule, error);
  } else if (rule.creation != Creation::OpenExisting) {
    // The open says why it cannot make the file, or records what it made.
    opened = open_new(journal, path, rule, error);
  } else if (status.error == std::errc::no_such_file_or_directory) {
    error = status.error;
  } else {
    opened = open_unseen(journal, path, rule, error);
  }
  if (opened.journal_error) {
    error = journal_failed();
  } else if (!error && opened.journal_file != kNotJournalled) {
    journal.by_named_path.emplace(path, opened.journal_file);
  }
  return opened;
}

std::error_code create_journalled_directory(Journal& journal, const std::string& path,
                                            std::error_code& journal_error) {
  journal_error.clear();
  if (!platform::status(path).error) return platform::create_directory(path);
  const std::string meant = path_to_make(path);
  if (!journal.meant_to_make.contains(platform::name_key(meant))) {
    journal_error = record_meant(journal, meant, true);
    if (!journal_error) journal_error = make_lasting(journal);
    if (journal_error) return journal_failed();
  }
  if (const std::error_code error = platform::create_directory(path)) return error;
  JournalFolder made{platform::canonical_path(path, journal_error),
                     platform::link_status(path).identity};
  if (!journal_error) {
    journal_error =
        append(journal, format::made_record({format::MadeKind::Folder, made.identity, made.path}));
  }
  if (journal_error) {
    platform::remove_folder(path);
    return journal_failed();
  }
  journal.folders_made.push_back(std::move(made));
  return {};
}

std::error_code journal_failed() {
  static const JournalErrors category;
  return {1, category};
}

std::error_code cover_bytes(Journal& journal, std::size_t file, std::uint64_t begin,
                            std::uint64_t end) {
  if (file == kNotJournalled) return {};
  JournalFile& covered = journal.files[file];
  covered.changed = true;
  if (!covered.existed) return {};
  end = std::min(end, covered.old_length);
  if (covers(covered.saved, begin, end)) return {};
  if (const std::error_code error = save_ranges(journal, covered, missing(covered.saved, begin, end))) {
    return error;
  }
  return make_lasting(journal);
}

std::error_code cover_resize(Journal& journal, std::size_t file, std::uint64_t length) {
  if (file == kNotJournalled) return {};
  return cover_bytes(journal, file, length, journal.files[file].old_length);
}

std::error_code finish_journal(Journal& journal) {
  std::uint32_t left = 0;
  const auto record_left = [&](const std::string& path,
                               const platform::FileIdentity& identity) -> std::error_code {
    const platform::PathStatus status = platform::link_status(path);
    if (status.error || status.identity != identity) return {};
    ++left;
    return append(journal, format::left_record({identity, status.size, status.change_time, path}));
  };
  for (const JournalFile& file : journal.files) {
    if (file.existed && !file.changed) {
      // Only an open that reset its attributes touched it.
      const platform::PathStatus status = platform::status(file.path);
      if (status.error || status.mode == file.old_mode) continue;
    }
    if (const std::error_code error = record_left(file.path, file.identity)) return error;
  }
  for (const JournalFolder& folder : journal.folders_made) {
    if (const std::error_code error = record_left(folder.path, folder.identity)) return error;
  }
  if (const std::error_code error = append(journal, format::end_record(left))) return error;
  return make_lasting(journal);
}

}  // namespace quilbor
