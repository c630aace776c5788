#include "fileio/journal.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "fileio/journal_format.h"

namespace quilbor {
namespace {

namespace format = journal_format;

class JournalErrors : public std::error_category {
 public:
  const char* name() const noexcept override { return "journal"; }
  std::string message(int) const override { return "the journal could not be written"; }
};

std::error_code append(Journal& journal, std::span<const std::byte> record) {
  const platform::IoResult written = platform::write(journal.file, journal.end, record);
  journal.end += written.bytes;
  return written.error;
}

std::size_t add_file(Journal& journal, std::string path, bool existed, std::uint64_t length) {
  journal.files.push_back(
      {static_cast<std::uint32_t>(journal.files.size() + 1), std::move(path), existed, length, {}});
  return journal.files.size() - 1;
}

// Records a file that exists as it is now.
std::size_t record_existing(Journal& journal, const std::string& path,
                            const platform::PathStatus& status, std::error_code& error) {
  const std::size_t index = add_file(journal, platform::absolute_path(path), true, status.size);
  const JournalFile& file = journal.files[index];
  error = append(journal,
                 format::file_record({file.number, true, status.size, status.mode, file.path}));
  journal.by_identity.emplace(status.identity, index);
  return index;
}

std::size_t record_made(Journal& journal, const std::string& absolute_path,
                        std::error_code& error) {
  const std::size_t index = add_file(journal, absolute_path, false, 0);
  error = append(journal, format::file_record({journal.files[index].number, false, 0, 0,
                                               journal.files[index].path}));
  journal.made_by_path.emplace(absolute_path, index);
  return index;
}

// Saves the file's bytes in [begin, end) as they are now, in records of at
// most kMostBytes.
std::error_code save_bytes(Journal& journal, JournalFile& file, std::uint64_t begin,
                           std::uint64_t end) {
  std::error_code error;
  platform::File source =
      platform::open(file.path,
                     {platform::Access::Read, platform::Share::ReadWrite,
                      platform::Creation::OpenExisting, platform::Attributes::Keep},
                     error);
  if (error) return error;
  std::vector<std::byte> record(format::kBytesRecordOverhead + format::kMostBytes);
  while (begin < end) {
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, format::kMostBytes));
    const std::span bytes =
        std::span(record).subspan(format::kRecordHead + format::kBytesHead, length);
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
    const std::span sealed = std::span(record).first(format::kBytesRecordOverhead + filled);
    format::seal_bytes_record(sealed, file.number, begin);
    if ((error = append(journal, sealed))) return error;
    add(file.saved, begin, begin + filled);
    begin += filled;
  }
  return {};
}

// Makes what the journal holds last.
std::error_code make_lasting(Journal& journal) { return platform::sync(journal.file); }

bool changes(const ModelFile& file) {
  return !file.changed.by_begin.empty() || file.length != file.original_length ||
         file.attributes_reset;
}

bool can_be_put_back(platform::FileKind kind) {
  return kind == platform::FileKind::Regular || kind == platform::FileKind::BlockDevice;
}

// A file the planned run changes, as it is on disk now.
std::error_code plan_existing(Journal& journal, const ModelFile& planned) {
  const platform::PathStatus status = platform::status(planned.path);
  if (status.error || !can_be_put_back(status.kind)) return {};
  if (journal.by_identity.contains(status.identity)) return {};
  std::error_code error;
  const std::size_t index = record_existing(journal, planned.path, status, error);
  if (error) return error;
  for (const auto& [begin, end] : planned.changed.by_begin) {
    if (begin >= status.size) break;
    error = save_bytes(journal, journal.files[index], begin, std::min(end, status.size));
    if (error) return error;
  }
  return {};
}

// What the planned run makes; something already there is no longer made
// by it, and the real run protects it as it finds it.
std::error_code plan_made(Journal& journal, const ModelFile& planned) {
  const platform::PathStatus status = platform::status(planned.path);
  if (!status.error) return {};
  const std::string path = platform::absolute_path(planned.path);
  if (planned.kind == platform::FileKind::Directory) {
    journal.folders_made.insert(path);
    return append(journal, format::folder_record({path}));
  }
  std::error_code error;
  record_made(journal, path, error);
  return error;
}

}  // namespace

std::error_code create_journal(Journal& journal, const std::string& path) {
  std::error_code error;
  journal.path = path;
  journal.file = platform::open(path,
                                {platform::Access::Write, platform::Share::Read,
                                 platform::Creation::CreateNew, platform::Attributes::Keep},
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
    if (const std::error_code error = plan_made(journal, model.files[made])) return error;
  }
  if (const std::error_code error = make_lasting(journal)) return error;
  // The journal's own name in its folder, too.
  return platform::sync_folder(platform::split_path(journal.path).folder);
}

std::error_code journal_failed() {
  static const JournalErrors category;
  return {1, category};
}

std::size_t cover_open(Journal& journal, const std::string& path, platform::OpenRule rule,
                       std::error_code& error) {
  error.clear();
  if (rule.access == platform::Access::Read && rule.attributes == platform::Attributes::Keep) {
    return kNotJournalled;
  }
  if (const auto named = journal.by_named_path.find(path); named != journal.by_named_path.end()) {
    return named->second;
  }
  const platform::PathStatus status = platform::status(path);
  std::size_t index = kNotJournalled;
  bool recorded = false;
  if (!status.error) {
    if (!can_be_put_back(status.kind)) return kNotJournalled;
    const auto found = journal.by_identity.find(status.identity);
    recorded = found == journal.by_identity.end();
    index = recorded ? record_existing(journal, path, status, error) : found->second;
  } else if (status.error == std::errc::no_such_file_or_directory &&
             rule.creation != platform::Creation::OpenExisting) {
    const std::string absolute = platform::absolute_path(path);
    const auto found = journal.made_by_path.find(absolute);
    recorded = found == journal.made_by_path.end();
    index = recorded ? record_made(journal, absolute, error) : found->second;
  } else {
    return kNotJournalled;
  }
  if (recorded && !error) error = make_lasting(journal);
  if (!error) journal.by_named_path.emplace(path, index);
  return index;
}

std::error_code cover_folder(Journal& journal, const std::string& path) {
  if (platform::status(path).error != std::errc::no_such_file_or_directory) return {};
  const std::string absolute = platform::absolute_path(path);
  if (!journal.folders_made.insert(absolute).second) return {};
  if (const std::error_code error = append(journal, format::folder_record({absolute}))) {
    return error;
  }
  return make_lasting(journal);
}

void opened(Journal& journal, std::size_t file, const platform::File& opened) {
  if (file == kNotJournalled || journal.files[file].existed) return;
  journal.by_identity.emplace(platform::identity_of(opened), file);
}

std::error_code cover_bytes(Journal& journal, std::size_t file, std::uint64_t begin,
                            std::uint64_t end) {
  if (file == kNotJournalled) return {};
  JournalFile& covered = journal.files[file];
  if (!covered.existed) return {};
  end = std::min(end, covered.old_length);
  if (covers(covered.saved, begin, end)) return {};
  for (const ByteRange gap : missing(covered.saved, begin, end)) {
    if (const std::error_code error = save_bytes(journal, covered, gap.begin, gap.end)) {
      return error;
    }
  }
  return make_lasting(journal);
}

std::error_code cover_resize(Journal& journal, std::size_t file, std::uint64_t length) {
  if (file == kNotJournalled) return {};
  return cover_bytes(journal, file, length, journal.files[file].old_length);
}

}  // namespace quilbor
