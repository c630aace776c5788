// The files as the system keeps them: what a line does to them, and what a
// journal, its undo and a dry run's look at the disk do besides. They are
// written against this rather than the platform, so that tests can put
// faults between them and the system, on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "io/files.h"
#include "platform/platform.h"

namespace quilbor::io {

enum class Links {
  // A link is looked at as what it names.
  Followed,
  // A link is looked at as itself.
  AsThemselves,
};

class Disk : public Files {
 public:
  // Any rule of opening, for what derives its rule from a kind's: a
  // journal's open that learns whether it made its file.
  using Files::open;
  OpenFile open(const std::string& path, platform::OpenRule rule, std::error_code& error) {
    return open_by_rule(path, rule, error);
  }
  virtual OpenFile open_standard_input(std::error_code& error) = 0;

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
  virtual std::error_code remove_file(const std::string& path) = 0;
  virtual std::error_code remove_folder(const std::string& path) = 0;
  // As platform::rename_new.
  virtual std::error_code rename_new(const std::string& from, const std::string& to) = 0;
};

// The system's own files.
class DiskFiles final : public Disk {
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
  void release(OpenFile& file) override;

 private:
  OpenFile keep(platform::File file);
  platform::File& file_of(const OpenFile& file);

  // The open files, each at its slot; a closed one leaves its slot free.
  std::vector<std::optional<platform::File>> files_;
};

}  // namespace quilbor::io
