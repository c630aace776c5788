// Two versions of one file compared: the runs of bytes that changed, their
// new bytes written into the script's data file as they are found.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <system_error>
#include <vector>

#include "io/disk.h"
#include "maker/differences.h"
#include "platform/platform.h"

namespace quilbor::maker {

// A run of changed bytes, as a script writes it and checks it before and
// after.
struct Change {
  // Where it lies in the new version.
  ByteRange range;
  // Where the old bytes it writes over end: the old version may end first.
  std::uint64_t old_end = 0;
  // Where its new bytes lie in the data file.
  std::uint64_t data_offset = 0;
  platform::Sha256Digest old_digest{};
  platform::Sha256Digest new_digest{};

  bool writes_over_old_bytes() const { return old_end > range.begin; }
};

// A file Quilbor makes, written from its start through a buffer of ours:
// the script's data file, and the script.
class OutputFile {
 public:
  OutputFile(io::Disk& disk, io::OpenFile& file) : disk_(disk), file_(file) {}

  // Bytes given so far.
  std::uint64_t size() const { return size_; }
  std::error_code append(std::span<const std::byte> bytes);
  // `length` bytes of `from` at `position`, by the system's copy.
  std::error_code append_file(io::OpenFile& from, std::uint64_t position, std::uint64_t length);
  // Writes what the buffer holds.
  std::error_code flush();
  // Takes back what was given past `size` bytes.
  std::error_code cut_back(std::uint64_t size);

 private:
  io::Disk& disk_;
  io::OpenFile& file_;
  std::vector<std::byte> buffer_;
  std::uint64_t size_ = 0;
  std::uint64_t written_ = 0;
};

// Called after each block with the bytes read of both versions.
using ProgressCall = std::function<void(std::uint64_t bytes_read)>;

// Which file a comparison failed on; or none, where no digest can be made.
enum class Side { Old, New, Data, Digest };

struct CompareFailure {
  std::error_code error;
  Side side = Side::Data;
};

struct Compared {
  std::vector<Change> changes;
  // More than the limit's bytes went to the data file: the comparison
  // stopped there, its changes unfinished.
  bool over_limit = false;
};

// The changes from `old_file` to `new_file`, which is no shorter; the new
// bytes of each go to `data`, up to `data_limit` of them. On failure sets
// `failure`.
Compared compare_files(io::Disk& disk, io::OpenFile& old_file, io::OpenFile& new_file,
                       OutputFile& data, std::uint64_t data_limit, const ProgressCall& progress,
                       CompareFailure& failure);

}  // namespace quilbor::maker
