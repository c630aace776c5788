// The files of a dry run: as they are on disk, changed by what the run's
// earlier lines would have done. A dry run only looks at the disk; every
// change it makes is made here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "io/byte_ranges.h"
#include "io/change_plan.h"
#include "io/disk.h"
#include "io/file_before.h"
#include "io/slots.h"
#include "model/contents.h"
#include "platform/platform.h"

namespace quilbor::model {

// A file or folder of the model.
struct ModelFile {
  // As it was before the run; its path is from the root, with every link
  // resolved, in the system's form.
  io::FileBefore before;
  platform::FileKind kind = platform::FileKind::Regular;
  // As the run leaves it so far: its length, and what a regular file
  // holds, where the model keeps that.
  std::uint64_t length = 0;
  std::optional<Contents> contents;
  bool read_only = false;
  // Why an open for reading, or for writing, that lets others read and write
  // would be refused, in the system's words; nothing where it would not.
  std::error_code read_refusal;
  std::error_code write_refusal;
  // Why an open that lets others only read would be refused besides: a
  // program outside the run writes it. Asked when first needed.
  std::optional<std::error_code> written_by_another;
  // A folder the run makes in which names can be looked up.
  bool searchable = true;
  bool owned = true;
  // The bytes it held before the run that the run writes over or cuts away.
  io::ByteRanges changed;
  // Those of them that a journal saves before the run: all but what a move
  // within the file writes over with bytes it keeps, shifted, in the file.
  io::ByteRanges lost;
  // An open reset its attributes, which may change them.
  bool attributes_reset = false;
  // An open made it writable, as it was not before the run.
  bool made_writable = false;
  // A line removed it, under one of its names at least.
  bool removed = false;
  // How many names it has on the disk; one that the run makes has one.
  std::uint32_t names = 1;
};

// Who holds a file of the model open, and how.
struct Holder {
  std::size_t file;
  // As the line named it.
  std::string path;
  platform::Access access;
  platform::Share share;
  std::uint64_t length_when_opened;
  // The longest length a line set it to outright, as SetLength does: it
  // grows that far as the line says, which is no news.
  std::uint64_t length_set;
};

struct FileModel {
  FileModel(io::Disk& looked_at, bool keeps) : disk(looked_at), keeps_contents(keeps) {}

  // The disk as the dry run looks at it.
  io::Disk& disk;
  // Whether it keeps what each regular file holds, for the checks of a dry
  // run.
  bool keeps_contents;
  // A deque, so that a file stays where it is when others are added.
  std::deque<ModelFile> files;
  // What the disk showed of each path from the root, links as themselves;
  // the disk does not change while a dry run looks at it.
  std::unordered_map<std::string, platform::PathStatus> on_disk;
  std::unordered_map<std::string, std::string> link_targets;
  std::map<platform::FileIdentity, std::size_t> by_identity;
  // Files the run makes, and files without an identity the system would
  // give, by their path from the root as the system compares paths.
  std::unordered_map<std::string, std::size_t> by_key;
  // The files and folders the run makes, in the order it makes them.
  std::vector<std::size_t> made_in_order;
  // What the run removed that the disk holds, by the path from the root as
  // the system compares paths: the disk's entry is there no more.
  std::unordered_set<std::string> removed;
  // Those names, from the root, in the order the run removed them.
  std::vector<io::MadePath> removed_in_order;
  // Where each path that named a file has led: a path that names a file
  // goes on naming it, whatever the run makes.
  std::unordered_map<std::string, std::size_t> resolved;
  // The files held open, by the slot of their handle.
  io::Slots<Holder> holders;
};

struct ModelOpen {
  // The slot of the open file, where the open succeeded.
  std::optional<std::size_t> slot;
  // The open made a read-only file writable.
  bool made_writable = false;
};

// Opens `path` by `rule` in the model, as platform::open would on disk; on
// failure gives no slot and sets `error`.
ModelOpen open_in_model(FileModel& model, const std::string& path, platform::OpenRule rule,
                        std::error_code& error);

// The file held at `slot`.
ModelFile& held_file(FileModel& model, std::size_t slot);

// How many of `count` bytes from `position` the file holds.
std::size_t available(const ModelFile& file, std::uint64_t position, std::size_t count);

// The line writes `count` bytes at `position`: from a buffer the model
// never saw, zeros, the bytes `from` holds from `from_position` on (the
// file itself, or another), or those bytes of `addends` added to its own.
void write_in_model(ModelFile& file, std::uint64_t position, std::uint64_t count);
void zero_in_model(ModelFile& file, std::uint64_t position, std::uint64_t count);
void copy_in_model(const ModelFile& from, std::uint64_t from_position, ModelFile& to,
                   std::uint64_t to_position, std::uint64_t count);
void add_in_model(ModelFile& file, std::uint64_t position, const ModelFile& addends,
                  std::uint64_t addends_position, std::uint64_t count);

// The line moves `count` bytes of the file from `from` to `to`, as through
// a buffer.
void move_in_model(ModelFile& file, std::uint64_t from, std::uint64_t to, std::uint64_t count);

void resize_in_model(ModelFile& file, std::uint64_t length);

std::error_code create_directory_in_model(FileModel& model, const std::string& path);

// Removes the regular file, or the empty folder, `path` names, as
// platform::remove_file and platform::remove_folder would on disk.
std::error_code remove_in_model(FileModel& model, const std::string& path, bool folder);

// Whether `path` names a file or folder of the model.
bool names_a_file(FileModel& model, const std::string& path);

// Where a path leads, as the system would resolve it at this point of the
// run.
struct Reach {
  // From the root, with every link followed: of what the path names, or of
  // what an open would make there; where neither can be found, the path
  // itself with its "." and ".." taken away.
  std::string path;
  // What is there, if anything.
  std::optional<platform::FileKind> kind;
};

// What `path` names, none where nothing is there; its last name's link is
// followed when `follow_last` says so. On failure sets `error`.
std::optional<platform::FileKind> kind_in_model(FileModel& model, const std::string& path,
                                                bool follow_last, std::error_code& error);

// Where `path` leads; its last name's link is followed when `follow_last`
// says so, as opens follow it and the making of a folder does not.
Reach reach_of(FileModel& model, const std::string& path, bool follow_last);

// Whether `path` names the file held at `slot`, under this or any other name.
bool is_same_file_in_model(FileModel& model, const std::string& path, std::size_t slot);

}  // namespace quilbor::model
