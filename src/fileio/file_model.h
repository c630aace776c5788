// The files of a dry run: as they are on disk, changed by what the run's
// earlier lines would have done. A dry run only looks at the disk; every
// change it makes is made here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "fileio/byte_ranges.h"
#include "platform/platform.h"

namespace quilbor {

// A file or folder of the model.
struct ModelFile {
  // From the root, with every link resolved, in the system's form.
  std::string path;
  platform::FileKind kind = platform::FileKind::Regular;
  std::uint64_t length = 0;
  bool read_only = false;
  bool readable = true;
  bool writable = true;
  bool owned = true;

  // As it was before the run, for a journal that puts it back.
  bool existed = true;
  std::uint64_t original_length = 0;
  // The bytes it held before the run that the run writes over or cuts away.
  ByteRanges changed;
  // An open reset its attributes, which may change them.
  bool attributes_reset = false;
};

struct FileModel {
  // A deque, so that a file stays where it is when others are added.
  std::deque<ModelFile> files;
  // What the disk showed of each path from the root, links as themselves;
  // the disk does not change while a dry run looks at it.
  std::unordered_map<std::string, platform::PathStatus> disk;
  std::unordered_map<std::string, std::string> link_targets;
  std::map<platform::FileIdentity, std::size_t> by_identity;
  // Files the run makes, and files without an identity the system would
  // give, by their path from the root as the system compares paths.
  std::unordered_map<std::string, std::size_t> by_key;
  // The files and folders the run makes, in the order it makes them.
  std::vector<std::size_t> made_in_order;
  // Where each path that named a file has led: a path that names a file
  // goes on naming it, whatever the run makes.
  std::unordered_map<std::string, std::size_t> resolved;

  struct Holder {
    std::size_t file;
    platform::Access access;
    platform::Share share;
    std::uint64_t length_when_opened;
  };
  std::map<std::size_t, Holder> holders;
  std::size_t next_holder = 0;
};

// One file of the model held open, as platform::File holds one on disk.
// Move-only; lets go of the file when it goes out of scope.
class ModelHandle {
 public:
  ModelHandle() = default;
  ModelHandle(FileModel* model, std::size_t holder) : model_(model), holder_(holder) {}
  ModelHandle(ModelHandle&& other) noexcept;
  ModelHandle& operator=(ModelHandle&& other) noexcept;
  ModelHandle(const ModelHandle&) = delete;
  ModelHandle& operator=(const ModelHandle&) = delete;
  ~ModelHandle();

  bool is_open() const { return model_ != nullptr; }
  ModelFile& file() const;
  const FileModel::Holder& holder() const;
  void close();

 private:
  FileModel* model_ = nullptr;
  std::size_t holder_ = 0;
};

struct ModelOpen {
  ModelHandle handle;
  // The open made a read-only file writable.
  bool made_writable = false;
};

// Opens `path` by `rule` in the model, as platform::open would on disk; on
// failure gives a closed handle and sets `error`.
ModelOpen open_in_model(FileModel& model, const std::string& path, platform::OpenRule rule,
                        std::error_code& error);

// How many of `count` bytes from `position` the file holds.
std::size_t available(const ModelFile& file, std::uint64_t position, std::size_t count);

// The line writes `count` bytes at `position`.
void write_in_model(ModelFile& file, std::uint64_t position, std::uint64_t count);

void resize_in_model(ModelFile& file, std::uint64_t length);

std::error_code create_directory_in_model(FileModel& model, const std::string& path);

// Whether `path` names a file or folder of the model.
bool names_a_file(FileModel& model, const std::string& path);

// Whether `path` names the file, under this or any other name.
bool is_same_file_in_model(FileModel& model, const std::string& path, const ModelFile& file);

}  // namespace quilbor
