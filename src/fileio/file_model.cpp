/*
 * This is the dry-run model of the file system: it opens, writes and resizes files without
 * touching the disk. find turns a path into an index in model.files from a cached disk status,
 * matching files on disk by identity (or by path when they have none) and files the run made by
 * folder and name. open_in_model checks the file and any clash with current holders, then adds a
 * Holder that ModelHandle erases on close. Writes and resizes change the modelled length and note
 * in `changed` the pre-run bytes they reach, clipped to the original length.
 */
#include "fileio/file_model.h"

#include <algorithm>
#include <utility>

namespace quilbor {
namespace {

using platform::Access;
using platform::FileKind;
using platform::Share;

// An index that no file in the model can have.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// What a path names in the model: a file or folder, or why it names none
// and, where one could be made there, in which folder and under what name.
struct Found {
  std::size_t file = kNone;
  std::error_code error;
  // Set, with `name`, only when the path is missing but its parent is a known folder, so an open
  // may make it there.
  std::size_t folder = kNone;
  std::string name;
};

// Each path is asked of the disk once. The returned reference survives later inserts, since
// unordered_map nodes do not move.
const platform::PathStatus& disk_status(FileModel& model, const std::string& path) {
  auto at = model.disk.find(path);
  if (at == model.disk.end()) at = model.disk.emplace(path, platform::status(path)).first;
  return at->second;
}

std::size_t add_file(FileModel& model, ModelFile file) {
  model.files.push_back(std::move(file));
  return model.files.size() - 1;
}

// Two paths with one identity, such as hard links, share one ModelFile, so a write through either
// is seen through both.
std::size_t file_on_disk(FileModel& model, const std::string& path,
                         const platform::PathStatus& status) {
  // Some files give no identity (Windows, when another program holds them
  // without sharing): they are known by the path that named them.
  const bool identified = status.identity != platform::FileIdentity{};
  if (identified) {
    if (const auto at = model.by_identity.find(status.identity); at != model.by_identity.end()) {
      return at->second;
    }
  } else if (const auto at = model.by_path.find(path); at != model.by_path.end()) {
    return at->second;
  }
  // existed is true and original_length is the current size; readable and writable come from
  // probing the disk.
  const std::size_t index = add_file(model, {path,
                                             status.kind,
                                             status.size,
                                             status.read_only,
                                             platform::may_open(path, Access::Read),
                                             platform::may_open(path, Access::Write),
                                             status.owned,
                                             true,
                                             status.size,
                                             {}});
  if (identified) {
    model.by_identity.emplace(status.identity, index);
  } else {
    model.by_path.emplace(path, index);
  }
  return index;
}

// For example, a missing "/a/b/new" looks up "/a/b" recursively; if that is a folder and the run
// made no "new" there, it returns that folder's index and the name key.
Found find(FileModel& model, const std::string& path) {
  const platform::PathStatus& status = disk_status(model, path);
  if (!status.error) return {file_on_disk(model, path, status), {}, kNone, {}};
  if (status.error != std::errc::no_such_file_or_directory) return {kNone, status.error, kNone, {}};
  // Missing on disk: the run may have made it, or may make it.
  platform::SplitPath split = platform::split_path(path);
  // Stops at a root, whose folder is itself, and at paths with no final name.
  if (split.name.empty() || split.folder == path) return {kNone, status.error, kNone, {}};
  const Found folder = find(model, split.folder);
  if (folder.file == kNone) return {kNone, folder.error, kNone, {}};
  if (model.files[folder.file].kind != FileKind::Directory) {
    return {kNone, platform::folder_is_a_file(), kNone, {}};
  }
  std::pair<std::size_t, std::string> key{folder.file, platform::name_key(split.name)};
  if (const auto at = model.made.find(key); at != model.made.end()) {
    return {at->second, {}, kNone, {}};
  }
  // Keeps no_such_file_or_directory, so an open that does not create still fails with it.
  return {kNone, status.error, folder.file, std::move(key.second)};
}

std::size_t make(FileModel& model, const std::string& path, const Found& found, FileKind kind) {
  // A made file has existed false and length 0, so write_in_model records no old bytes for it.
  const std::size_t index = add_file(model, {path, kind, 0, false, true, true, true, false, 0, {}});
  model.made.emplace(std::pair(found.folder, found.name), index);
  model.made_in_order.push_back(index);
  return index;
}

bool allows(Share share, Access access) {
  return access == Access::Read || share == Share::ReadWrite;
}

// The clash can come from either side. A holder with (Write, ReadWrite) blocks a new (Read,
// Share::Read) open, because the new open's share does not allow the holder's write.
bool conflicts_with_holder(const FileModel& model, std::size_t file, platform::OpenRule rule) {
  return std::ranges::any_of(model.holders, [&](const auto& entry) {
    const FileModel::Holder& held = entry.second;
    return held.file == file &&
           (!allows(held.share, rule.access) || !allows(rule.share, held.access));
  });
}

// The open's checks of a file that is there, in the order the system makes
// them; says whether the open made it writable.
bool check_open(ModelFile& file, platform::OpenRule rule, std::error_code& error) {
  if (file.kind == FileKind::Directory) {
    error = std::make_error_code(std::errc::is_a_directory);
    return false;
  }
  if (file.kind == FileKind::Stream && rule.streams == platform::Streams::Refuse) {
    error = platform::not_a_regular_file();
    return false;
  }
  bool made_writable = false;
  // It is marked even if the open then fails, so the journal treats the file as changed.
  if (rule.attributes == platform::Attributes::Reset) file.attributes_reset = true;
  if (rule.attributes == platform::Attributes::Reset && file.read_only &&
      (file.owned || file.writable)) {
    file.read_only = false;
    file.writable = true;
    made_writable = true;
  }
  // This comes after the reset, so a file just made writable passes a write check.
  if (rule.access == Access::Read ? !file.readable : !file.writable) {
    error = std::make_error_code(std::errc::permission_denied);
  }
  return made_writable;
}

}  // namespace

// The source is left closed, so its destructor does not erase the holder that moved here.
ModelHandle::ModelHandle(ModelHandle&& other) noexcept
    : model_(std::exchange(other.model_, nullptr)), holder_(other.holder_) {}

ModelHandle& ModelHandle::operator=(ModelHandle&& other) noexcept {
  if (this != &other) {
    close();
    model_ = std::exchange(other.model_, nullptr);
    holder_ = other.holder_;
  }
  return *this;
}

ModelHandle::~ModelHandle() { close(); }

// Needs an open handle; holders.at throws for a holder already erased.
ModelFile& ModelHandle::file() const { return model_->files[holder().file]; }

const FileModel::Holder& ModelHandle::holder() const { return model_->holders.at(holder_); }

void ModelHandle::close() {
  if (model_ != nullptr) model_->holders.erase(holder_);
  model_ = nullptr;
}

ModelOpen open_in_model(FileModel& model, const std::string& path, platform::OpenRule rule,
                        std::error_code& error) {
  error.clear();
  const Found found = find(model, path);
  std::size_t index = found.file;
  bool made_writable = false;
  if (index == kNone) {
    // Only OpenAlways makes a missing file.
    if (found.folder == kNone || rule.creation != platform::Creation::OpenAlways) {
      error = found.error;
      return {};
    }
    index = make(model, path, found, FileKind::Regular);
  } else {
    made_writable = check_open(model.files[index], rule, error);
    if (!error && conflicts_with_holder(model, index, rule)) {
      error = std::make_error_code(std::errc::device_or_resource_busy);
    }
    // made_writable is returned even on failure, so the caller can note the change the failed open
    // made.
    if (error) return {{}, made_writable};
  }
  // Holder numbers are never reused, so a closed handle cannot erase a later holder.
  const std::size_t holder = model.next_holder++;
  model.holders.emplace(
      holder, FileModel::Holder{index, rule.access, rule.share, model.files[index].length});
  return {ModelHandle(&model, holder), made_writable};
}

// For example, with a length of 10, position 8 and count 5 gives 2; position 10 or beyond gives 0.
std::size_t available(const ModelFile& file, std::uint64_t position, std::size_t count) {
  if (position >= file.length) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, file.length - position));
}

// For example, with an original and current length of 100, writing 10 bytes at 95 records [95,100)
// and makes the length 105; a block device keeps its length.
void write_in_model(ModelFile& file, std::uint64_t position, std::uint64_t count) {
  if (count == 0 || file.kind == FileKind::CharacterDevice) return;
  if (file.existed) add(file.changed, position, std::min(position + count, file.original_length));
  if (file.kind == FileKind::Regular) file.length = std::max(file.length, position + count);
}

void resize_in_model(ModelFile& file, std::uint64_t length) {
  if (file.kind != FileKind::Regular) return;
  // For example, cutting a file of original length 100 to 60 records [60,100) as changed.
  if (file.existed) add(file.changed, length, file.original_length);
  file.length = length;
}

std::error_code create_directory_in_model(FileModel& model, const std::string& path) {
  const Found found = find(model, path);
  if (found.file != kNone) return std::make_error_code(std::errc::file_exists);
  if (found.folder == kNone) return found.error;
  make(model, path, found, FileKind::Directory);
  return {};
}

bool names_a_file(FileModel& model, const std::string& path) {
  return find(model, path).file != kNone;
}

// Compares addresses, so any name of the same identity matches.
bool is_same_file_in_model(FileModel& model, const std::string& path, const ModelFile& file) {
  const Found found = find(model, path);
  return found.file != kNone && &model.files[found.file] == &file;
}

}  // namespace quilbor
