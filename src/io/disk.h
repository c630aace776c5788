// The one seam between Quilbor and the system's files. Everything above io/
// reaches the files through a Disk, chosen at run time: the system's own
// (DiskFiles, the only caller of the platform's file calls), or the system's
// behind a DiskWrapper that changes some calls, as the journal and the
// faults of the tests do. A line sees only the narrower Files a Disk is,
// since a dry run's model can stand in for that part alone; the journal, its
// undo, the maker and the runner see the whole Disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "io/files.h"
#include "io/slots.h"
#include "platform/platform.h"

namespace quilbor::io {

class Disk : public Files {
 public:
  // Any rule of opening, for what derives its rule from a kind's: a
  // journal's open that learns whether it made its file.
  using Files::open;
  OpenFile open(const std::string& path, platform::OpenRule rule, std::error_code& error) {
    return open_by_rule(path, rule, error);
  }
  virtual OpenFile open_standard_input(std::error_code& error) = 0;

  // Through this Disk's own reads and writes, which what derives from it
  // may override.
  platform::IoResult move(OpenFile& reader, OpenFile& file, std::uint64_t from, std::uint64_t to,
                          std::span<std::byte> pass) override {
    return move_through(*this, reader, file, from, to, pass);
  }
  platform::IoResult add_bytes(OpenFile& reader, OpenFile& file, std::uint64_t position,
                               OpenFile& addends, std::uint64_t addends_position,
                               std::span<std::byte> sums,
                               std::span<std::byte> addend_bytes) override {
    return add_bytes_through(*this, reader, file, position, addends, addends_position, sums,
                             addend_bytes);
  }

  // One read from where the last one ended, for files read once from start
  // to end, such as pipes.
  virtual platform::IoResult read_on(OpenFile& file, std::span<std::byte> into) = 0;

  // Makes what was written to the file last through a loss of power.
  virtual std::error_code sync(OpenFile& file) = 0;
  // As platform::lock.
  virtual std::error_code lock(OpenFile& file) = 0;
  // As platform::set_modification_time.
  virtual std::error_code set_modification_time(OpenFile& file, std::uint64_t time) = 0;
  // Makes the folder's list of files last through a loss of power.
  virtual std::error_code sync_folder(const std::string& path) = 0;

  virtual platform::PathStatus status(const std::string& path, Links links) = 0;
  virtual platform::PathStatus status_of(const OpenFile& file) = 0;
  virtual std::string read_link(const std::string& path, std::error_code& error) = 0;
  // As platform::why_cannot_open and platform::why_cannot_make_in.
  virtual std::error_code why_cannot_open(const std::string& path, platform::Access access,
                                          platform::Share share) = 0;
  virtual std::error_code why_cannot_make_in(const std::string& folder) = 0;
  virtual bool is_empty_folder(const std::string& path) = 0;
  // As platform::folder_entries.
  virtual std::vector<std::string> folder_entries(const std::string& path,
                                                  std::error_code& error) = 0;

  // As platform::absolute_path and platform::canonical_path.
  virtual std::string absolute_path(const std::string& path, std::error_code& error) = 0;
  virtual std::string canonical_path(const std::string& path, std::error_code& error) = 0;

  virtual std::error_code set_mode(const std::string& path, std::uint32_t mode) = 0;
  // As platform::rename_new.
  virtual std::error_code rename_new(const std::string& from, const std::string& to) = 0;
};

// Passes every call on to another Disk, and the handles as that Disk gave
// them: what derives from it overrides only the calls it changes.
class DiskWrapper : public Disk {
 public:
  explicit DiskWrapper(Disk& disk) : disk_(disk) {}

  platform::IoResult read(OpenFile& file, std::uint64_t position,
                          std::span<std::byte> into) override {
    return disk_.read(file, position, into);
  }
  platform::IoResult write(OpenFile& file, std::uint64_t position,
                           std::span<const std::byte> from) override {
    return disk_.write(file, position, from);
  }
  platform::IoResult copy(OpenFile& from, std::uint64_t from_position, OpenFile& to,
                          std::uint64_t to_position, std::size_t count) override {
    return disk_.copy(from, from_position, to, to_position, count);
  }
  std::error_code resize(OpenFile& file, std::uint64_t length) override {
    return disk_.resize(file, length);
  }
  std::error_code zero_range(OpenFile& file, std::uint64_t position,
                             std::uint64_t length) override {
    return disk_.zero_range(file, position, length);
  }
  platform::Extent next_data(OpenFile& file, std::uint64_t position, std::uint64_t end,
                             std::error_code& error) override {
    return disk_.next_data(file, position, end, error);
  }
  std::error_code close(OpenFile& file) override { return disk_.close(file); }
  std::error_code make_folder(const std::string& path) override { return disk_.make_folder(path); }
  std::optional<platform::FileKind> kind_at(const std::string& path, Links links,
                                            std::error_code& error) override {
    return disk_.kind_at(path, links, error);
  }
  bool is_same_file(const std::string& path, const OpenFile& file) override {
    return disk_.is_same_file(path, file);
  }
  Window map_window(const OpenFile& file, std::uint64_t position, std::size_t length,
                    std::error_code& error) override {
    return disk_.map_window(file, position, length, error);
  }
  platform::IoResult write_window(OpenFile& file, std::uint64_t position,
                                  const Window& window) override {
    return disk_.write_window(file, position, window);
  }
  std::optional<platform::Sha256Digest> digest(OpenFile& file, std::uint64_t position,
                                               std::uint64_t length,
                                               std::error_code& error) override {
    return disk_.digest(file, position, length, error);
  }

  OpenFile open_standard_input(std::error_code& error) override {
    return disk_.open_standard_input(error);
  }
  platform::IoResult read_on(OpenFile& file, std::span<std::byte> into) override {
    return disk_.read_on(file, into);
  }
  std::error_code sync(OpenFile& file) override { return disk_.sync(file); }
  std::error_code lock(OpenFile& file) override { return disk_.lock(file); }
  std::error_code set_modification_time(OpenFile& file, std::uint64_t time) override {
    return disk_.set_modification_time(file, time);
  }
  std::error_code sync_folder(const std::string& path) override { return disk_.sync_folder(path); }
  platform::PathStatus status(const std::string& path, Links links) override {
    return disk_.status(path, links);
  }
  platform::PathStatus status_of(const OpenFile& file) override { return disk_.status_of(file); }
  std::string read_link(const std::string& path, std::error_code& error) override {
    return disk_.read_link(path, error);
  }
  std::error_code why_cannot_open(const std::string& path, platform::Access access,
                                  platform::Share share) override {
    return disk_.why_cannot_open(path, access, share);
  }
  std::error_code why_cannot_make_in(const std::string& folder) override {
    return disk_.why_cannot_make_in(folder);
  }
  bool is_empty_folder(const std::string& path) override { return disk_.is_empty_folder(path); }
  std::vector<std::string> folder_entries(const std::string& path,
                                          std::error_code& error) override {
    return disk_.folder_entries(path, error);
  }
  std::string absolute_path(const std::string& path, std::error_code& error) override {
    return disk_.absolute_path(path, error);
  }
  std::string canonical_path(const std::string& path, std::error_code& error) override {
    return disk_.canonical_path(path, error);
  }
  std::error_code set_mode(const std::string& path, std::uint32_t mode) override {
    return disk_.set_mode(path, mode);
  }
  std::error_code remove_file(const std::string& path) override { return disk_.remove_file(path); }
  std::error_code remove_folder(const std::string& path) override {
    return disk_.remove_folder(path);
  }
  std::error_code rename_new(const std::string& from, const std::string& to) override {
    return disk_.rename_new(from, to);
  }

 protected:
  OpenFile open_by_rule(const std::string& path, platform::OpenRule rule,
                        std::error_code& error) override {
    return disk_.open(path, rule, error);
  }

  // The Disk the calls go on to.
  Disk& disk() const { return disk_; }

 private:
  Disk& disk_;
};

// The system's own files.
class DiskFiles final : public Disk, public FileKeeper {
 public:
  platform::IoResult read(OpenFile& file, std::uint64_t position,
                          std::span<std::byte> into) override;
  platform::IoResult write(OpenFile& file, std::uint64_t position,
                           std::span<const std::byte> from) override;
  platform::IoResult copy(OpenFile& from, std::uint64_t from_position, OpenFile& to,
                          std::uint64_t to_position, std::size_t count) override;
  std::error_code resize(OpenFile& file, std::uint64_t length) override;
  std::error_code zero_range(OpenFile& file, std::uint64_t position, std::uint64_t length) override;
  platform::Extent next_data(OpenFile& file, std::uint64_t position, std::uint64_t end,
                             std::error_code& error) override;
  std::error_code close(OpenFile& file) override;
  std::error_code make_folder(const std::string& path) override;
  std::optional<platform::FileKind> kind_at(const std::string& path, Links links,
                                            std::error_code& error) override;
  bool is_same_file(const std::string& path, const OpenFile& file) override;
  Window map_window(const OpenFile& file, std::uint64_t position, std::size_t length,
                    std::error_code& error) override;
  platform::IoResult write_window(OpenFile& file, std::uint64_t position,
                                  const Window& window) override;
  std::optional<platform::Sha256Digest> digest(OpenFile& file, std::uint64_t position,
                                               std::uint64_t length,
                                               std::error_code& error) override;

  OpenFile open_standard_input(std::error_code& error) override;
  platform::IoResult read_on(OpenFile& file, std::span<std::byte> into) override;
  std::error_code sync(OpenFile& file) override;
  std::error_code lock(OpenFile& file) override;
  std::error_code set_modification_time(OpenFile& file, std::uint64_t time) override;
  std::error_code sync_folder(const std::string& path) override;
  platform::PathStatus status(const std::string& path, Links links) override;
  platform::PathStatus status_of(const OpenFile& file) override;
  std::string read_link(const std::string& path, std::error_code& error) override;
  std::error_code why_cannot_open(const std::string& path, platform::Access access,
                                  platform::Share share) override;
  std::error_code why_cannot_make_in(const std::string& folder) override;
  bool is_empty_folder(const std::string& path) override;
  std::vector<std::string> folder_entries(const std::string& path, std::error_code& error) override;
  std::string absolute_path(const std::string& path, std::error_code& error) override;
  std::string canonical_path(const std::string& path, std::error_code& error) override;
  std::error_code set_mode(const std::string& path, std::uint32_t mode) override;
  std::error_code remove_file(const std::string& path) override;
  std::error_code remove_folder(const std::string& path) override;
  std::error_code rename_new(const std::string& from, const std::string& to) override;

 protected:
  OpenFile open_by_rule(const std::string& path, platform::OpenRule rule,
                        std::error_code& error) override;

 private:
  void release(OpenFile& file) override;
  OpenFile keep(platform::File file);
  platform::File& file_of(const OpenFile& file) { return files_[file.slot()]; }

  Slots<platform::File> files_;
};

}  // namespace quilbor::io
