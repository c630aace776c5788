// The disk with faults: the Nth call of one kind fails with a given error,
// or writes only part of what it was given and then fails, or stops the
// process there, as far as the disk can tell: from that call on nothing
// reaches it. On every system, in the tests of what sits above the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "io/disk.h"

namespace quilbor::testing {

enum class Call {
  Open,
  Read,
  Write,
  Copy,
  Resize,
  Close,
  MakeFolder,
  Sync,
  SyncFolder,
  ZeroRange,
  Status,
  CanonicalPath,
  SetMode,
  Remove,
  Lock,
  Rename,
  SetTime,
};

struct Fault {
  Call call = Call::Write;
  // Counted from 1, among the calls of `call`.
  int nth = 1;
  std::error_code error = std::make_error_code(std::errc::io_error);
  // A write puts this many bytes first.
  std::size_t written = 0;
  // The process stops there: that call and every later one fail, and reach
  // nothing.
  bool stop = false;
};

class FaultyFiles final : public io::DiskWrapper {
 public:
  FaultyFiles(io::Disk& disk, std::optional<Fault> fault) : DiskWrapper(disk), fault_(fault) {}

  // How many calls of `call` were made.
  int calls_of(Call call) const;
  // Whether the fault has struck.
  bool struck() const { return struck_; }

  platform::IoResult read(io::OpenFile& file, std::uint64_t position,
                          std::span<std::byte> into) override;
  platform::IoResult write(io::OpenFile& file, std::uint64_t position,
                           std::span<const std::byte> from) override;
  platform::IoResult copy(io::OpenFile& from, std::uint64_t from_position, io::OpenFile& to,
                          std::uint64_t to_position, std::size_t count) override;
  std::error_code resize(io::OpenFile& file, std::uint64_t length) override;
  std::error_code close(io::OpenFile& file) override;
  std::error_code make_folder(const std::string& path) override;
  std::optional<platform::FileKind> kind_at(const std::string& path, io::Links links,
                                            std::error_code& error) override;
  bool is_same_file(const std::string& path, const io::OpenFile& file) override;
  io::Window map_window(const io::OpenFile& file, std::uint64_t position, std::size_t length,
                        std::error_code& error) override;
  platform::IoResult write_window(io::OpenFile& file, std::uint64_t position,
                                  const io::Window& window) override;
  std::optional<platform::Sha256Digest> digest(io::OpenFile& file, std::uint64_t position,
                                               std::uint64_t length,
                                               std::error_code& error) override;
  io::OpenFile open_standard_input(std::error_code& error) override;
  platform::IoResult read_on(io::OpenFile& file, std::span<std::byte> into) override;
  std::error_code sync(io::OpenFile& file) override;
  std::error_code lock(io::OpenFile& file) override;
  std::error_code set_modification_time(io::OpenFile& file, std::uint64_t time) override;
  std::error_code sync_folder(const std::string& path) override;
  std::error_code zero_range(io::OpenFile& file, std::uint64_t position,
                             std::uint64_t length) override;
  platform::Extent next_data(io::OpenFile& file, std::uint64_t position, std::uint64_t end,
                             std::error_code& error) override;
  platform::PathStatus status(const std::string& path, io::Links links) override;
  platform::PathStatus status_of(const io::OpenFile& file) override;
  std::string read_link(const std::string& path, std::error_code& error) override;
  std::error_code why_cannot_open(const std::string& path, platform::Access access,
                                  platform::Share share) override;
  std::error_code why_cannot_make_in(const std::string& folder) override;
  bool is_empty_folder(const std::string& path) override;
  std::vector<std::string> folder_entries(const std::string& path, std::error_code& error) override;
  std::string absolute_path(const std::string& path, std::error_code& error) override;
  std::string canonical_path(const std::string& path, std::error_code& error) override;
  std::error_code set_mode(const std::string& path, std::uint32_t mode) override;
  std::error_code rename_new(const std::string& from, const std::string& to) override;
  std::error_code remove_file(const std::string& path) override;
  std::error_code remove_folder(const std::string& path) override;

 protected:
  io::OpenFile open_by_rule(const std::string& path, platform::OpenRule rule,
                            std::error_code& error) override;

 private:
  // Counts the call; gives the error it fails with, where it fails.
  std::optional<std::error_code> fails(Call call);

  std::optional<Fault> fault_;
  std::map<Call, int> calls_;
  bool struck_ = false;
  bool stopped_ = false;
};

}  // namespace quilbor::testing
