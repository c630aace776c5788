#include "maker/compare.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "io/copy.h"

namespace quilbor::maker {
namespace {

// Both versions are read a block at a time, each compared while the two are
// still in the processor's cache: blocks of a MiB, which fall out of it,
// make the whole comparison a fifth slower.
constexpr std::size_t kBlockSize = 0x20000;
// The data file's buffer.
constexpr std::size_t kDataBufferSize = 0x100000;

// Equal bytes between two changes that are written with them rather than
// part them. A change of its own costs an Insert and two Expect lines, a few
// hundred bytes of script, and a run more time than copying thousands of
// bytes; a byte between costs a byte of the data file.
constexpr std::uint64_t kGap = 512;
static_assert(kGap >= kPieceSize);

class Comparison {
 public:
  Comparison(io::Disk& disk, io::OpenFile& old_file, io::OpenFile& new_file, OutputFile& data,
             std::uint64_t data_limit, const ProgressCall& progress)
      : disk_(disk),
        old_file_(old_file),
        new_file_(new_file),
        data_(data),
        data_end_(data.size() + data_limit),
        progress_(progress),
        old_size_(old_file.size_when_opened()),
        new_size_(new_file.size_when_opened()),
        old_block_(static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, old_size_))),
        new_block_(static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, new_size_))) {}

  Compared run(CompareFailure& failure) {
    for (std::uint64_t at = 0; at < new_size_ && !failure_.error;) {
      if (data_.size() > data_end_) return {.over_limit = true};
      if (at < old_size_) {
        if (const std::uint64_t data = next_data_of_either(at); data > at) {
          progress_(2 * (data - at));
          at = data;
          continue;
        }
      }
      at += at < old_size_ ? compare_block(at) : take_growth(at);
    }
    if (const auto last = runs_.finish(); last && !failure_.error) close_change(*last);
    failure = failure_;
    return {.changes = std::move(changes_)};
  }

 private:
  // Reads the block of both versions at `position`; gives its length.
  std::size_t compare_block(std::uint64_t position) {
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, old_size_ - position));
    if (!read_block(old_file_, Side::Old, position, std::span(old_block_).first(length)) ||
        !read_block(new_file_, Side::New, position, std::span(new_block_).first(length))) {
      return length;
    }
    begin_block(position, length, length);
    differences_.clear();
    find_differences(std::span(old_block_).first(length), std::span(new_block_).first(length),
                     position, differences_);
    for (const ByteRange& difference : differences_) take_difference(difference);
    end_block();
    progress_(2 * length);
    return length;
  }

  // Reads the block of the new version at `position`, past the old's end:
  // every byte of it is a change.
  std::size_t take_growth(std::uint64_t position) {
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, new_size_ - position));
    if (!read_block(new_file_, Side::New, position, std::span(new_block_).first(length))) {
      return length;
    }
    begin_block(position, length, 0);
    take_difference({position, position + length});
    end_block();
    progress_(length);
    return length;
  }

  // Where either version holds data again, at `at` or behind it: what both
  // keep as a hole reads as zeros in both, so it is passed over unread. A
  // hole too short to close the open run is read as any bytes are.
  std::uint64_t next_data_of_either(std::uint64_t at) {
    const std::uint64_t data =
        std::min(next_data(old_file_, old_data_, at), next_data(new_file_, new_data_, at));
    const auto& open = runs_.open_run();
    if (data == at || (open && data - open->end < kGap)) return at;
    if (const auto closed = runs_.close_before(data)) close_change(*closed);
    return data;
  }

  // The file's next data at `at` or behind it, from what the system said
  // when last asked, or asked anew; where it cannot say, all is data.
  std::uint64_t next_data(io::OpenFile& file, platform::Extent& known, std::uint64_t at) {
    if (at < known.begin) return known.begin;
    if (at < known.end) return at;
    std::error_code error;
    known = disk_.next_data(file, at, old_size_, error);
    if (error) known = {at, old_size_};
    return known.begin;
  }

  bool read_block(io::OpenFile& file, Side side, std::uint64_t position,
                  std::span<std::byte> into) {
    // A version that ends before the length it had is one being changed.
    if (const std::error_code error = io::read_exactly(disk_, file, position, into)) {
      failure_ = {error, side};
    }
    return !failure_.error;
  }

  void begin_block(std::uint64_t position, std::size_t length, std::size_t old_length) {
    block_begin_ = position;
    block_length_ = length;
    block_old_length_ = old_length;
  }

  void take_difference(ByteRange difference) {
    if (const auto closed = runs_.add(difference)) close_change(*closed);
    if (!change_open_) open_change(runs_.open_run()->begin);
  }

  // The bytes behind the open run's last change are kept, as they may yet
  // join it, unless the run is closed.
  void end_block() {
    const std::uint64_t block_end = block_begin_ + block_length_;
    if (const auto closed = runs_.close_before(block_end)) return close_change(*closed);
    if (!runs_.open_run()) return;
    const std::uint64_t run_end = runs_.open_run()->end;
    feed_to(run_end);
    std::vector<std::byte> kept;
    if (run_end < block_begin_) {
      kept.assign(carry_.begin() + static_cast<std::ptrdiff_t>(run_end - carry_begin_),
                  carry_.end());
    }
    const auto from = static_cast<std::ptrdiff_t>(std::max(run_end, block_begin_) - block_begin_);
    kept.insert(kept.end(), new_block_.begin() + from,
                new_block_.begin() + static_cast<std::ptrdiff_t>(block_length_));
    carry_ = std::move(kept);
    carry_begin_ = run_end;
  }

  void open_change(std::uint64_t begin) {
    change_open_ = true;
    fed_until_ = begin;
    data_offset_ = data_.size();
    old_hash_ = platform::Sha256();
    new_hash_ = platform::Sha256();
    if (old_hash_.error() && !failure_.error) failure_ = {old_hash_.error(), Side::Digest};
  }

  void close_change(ByteRange run) {
    feed_to(run.end);
    change_open_ = false;
    if (failure_.error) return;
    changes_.push_back({.range = run,
                        .old_end = std::min(run.end, old_size_),
                        .data_offset = data_offset_,
                        .old_digest = old_hash_.finish(),
                        .new_digest = new_hash_.finish()});
  }

  // Gives the open change its bytes up to `end`: first those kept from
  // earlier blocks, which both versions have alike, then the block's.
  void feed_to(std::uint64_t end) {
    if (fed_until_ < block_begin_ && fed_until_ < end) {
      const std::uint64_t until = std::min(end, block_begin_);
      feed(std::span(carry_).subspan(static_cast<std::size_t>(fed_until_ - carry_begin_),
                                     static_cast<std::size_t>(until - fed_until_)),
           true);
      fed_until_ = until;
    }
    if (fed_until_ >= end) return;
    const auto from = static_cast<std::size_t>(fed_until_ - block_begin_);
    const auto to = static_cast<std::size_t>(end - block_begin_);
    feed(std::span(new_block_).subspan(from, to - from), false);
    if (from < block_old_length_) {
      old_hash_.update(std::span(old_block_).subspan(from, std::min(to, block_old_length_) - from));
    }
    fed_until_ = end;
  }

  void feed(std::span<const std::byte> new_bytes, bool old_alike) {
    new_hash_.update(new_bytes);
    if (old_alike) old_hash_.update(new_bytes);
    if (failure_.error) return;
    if (const std::error_code error = data_.append(new_bytes)) failure_ = {error, Side::Data};
  }

  io::Disk& disk_;
  io::OpenFile& old_file_;
  io::OpenFile& new_file_;
  OutputFile& data_;
  const std::uint64_t data_end_;
  const ProgressCall& progress_;
  const std::uint64_t old_size_;
  const std::uint64_t new_size_;
  std::vector<std::byte> old_block_;
  std::vector<std::byte> new_block_;
  std::vector<ByteRange> differences_;
  platform::Extent old_data_;
  platform::Extent new_data_;
  std::uint64_t block_begin_ = 0;
  std::size_t block_length_ = 0;
  std::size_t block_old_length_ = 0;
  RunGatherer runs_{kGap};

  bool change_open_ = false;
  std::uint64_t fed_until_ = 0;
  std::uint64_t data_offset_ = 0;
  platform::Sha256 old_hash_;
  platform::Sha256 new_hash_;
  // Bytes [carry_begin_, block_begin_), behind the open run's last change,
  // alike in both versions.
  std::vector<std::byte> carry_;
  std::uint64_t carry_begin_ = 0;

  std::vector<Change> changes_;
  CompareFailure failure_;
};

}  // namespace

std::error_code OutputFile::append(std::span<const std::byte> bytes) {
  if (buffer_.capacity() == 0) buffer_.reserve(kDataBufferSize);
  size_ += bytes.size();
  while (!bytes.empty()) {
    const std::size_t room = kDataBufferSize - buffer_.size();
    const auto part = bytes.first(std::min(room, bytes.size()));
    buffer_.insert(buffer_.end(), part.begin(), part.end());
    bytes = bytes.subspan(part.size());
    if (buffer_.size() == kDataBufferSize) {
      if (const std::error_code error = flush()) return error;
    }
  }
  return {};
}

std::error_code OutputFile::append_file(io::OpenFile& from, std::uint64_t position,
                                        std::uint64_t length) {
  if (const std::error_code error = flush()) return error;
  const io::CopyResult copied =
      io::copy_in_chunks(disk_, from, position, file_, written_, length, {});
  written_ += copied.copied;
  size_ += length;
  if (copied.error) return copied.error;
  // The file was cut while it was copied.
  if (copied.copied < length) return std::make_error_code(std::errc::io_error);
  return {};
}

std::error_code OutputFile::cut_back(std::uint64_t size) {
  size_ = size;
  if (size >= written_) {
    buffer_.resize(static_cast<std::size_t>(size - written_));
    return {};
  }
  buffer_.clear();
  written_ = size;
  return disk_.resize(file_, size);
}

std::error_code OutputFile::flush() {
  for (std::size_t done = 0; done < buffer_.size();) {
    const platform::IoResult put = disk_.write(file_, written_, std::span(buffer_).subspan(done));
    if (put.error) return put.error;
    // A regular file that takes no byte has no room for it.
    if (put.bytes == 0) return std::make_error_code(std::errc::no_space_on_device);
    done += put.bytes;
    written_ += put.bytes;
  }
  buffer_.clear();
  return {};
}

Compared compare_files(io::Disk& disk, io::OpenFile& old_file, io::OpenFile& new_file,
                       OutputFile& data, std::uint64_t data_limit, const ProgressCall& progress,
                       CompareFailure& failure) {
  return Comparison(disk, old_file, new_file, data, data_limit, progress).run(failure);
}

}  // namespace quilbor::maker
