#include "maker/matches.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <span>

#include "maker/differences.h"

namespace quilbor::maker {
namespace {

// The old version is indexed by the hash of each block at a stride, never
// more than kMostSeeds of them: the stride doubles from kSmallestStride as
// the version grows past 128 MiB. The index is a table of twice as many
// slots of 8 bytes and a filter of 8 bits a block, at most 68 MiB; with the
// buffers below, the matches and the maker's own, the making of versions of
// 130 MB stays under 256 MiB, and no version is ever held whole. A match is
// found wherever it holds a whole block of the old version at its stride:
// every match twice the stride long is.
constexpr std::uint64_t kMostSeeds = std::uint64_t{1} << 22;
constexpr std::size_t kSmallestStride = 32;

// The new version is scanned through a window of its own; matches are
// extended through buffers of each version, read a chunk at a time, the
// chunks doubling as a match goes on.
constexpr std::size_t kScanWindow = 0x100000;
constexpr std::size_t kStretchSize = 0x40000;
constexpr std::size_t kFirstChunk = 0x1000;

// An extension goes on across differing bytes while it may yet gain: once
// it stands this many bytes below the best it reached, a match of its own
// would cost less than the differences it would carry.
constexpr std::int64_t kGiveUp = static_cast<std::int64_t>(kShortestMatch);

// The hash of a block is a polynomial in its bytes, so that the hash of the
// next block is made from the last one's by one byte out and one byte in.
constexpr std::uint64_t kBase = 0x9e3779b97f4a7c15;

std::uint64_t hash_block(std::span<const std::byte> block) {
  std::uint64_t hash = 0;
  for (const std::byte b : block) hash = hash * kBase + std::to_integer<std::uint64_t>(b);
  return hash;
}

std::uint64_t power_of_base(std::size_t exponent) {
  std::uint64_t power = 1;
  for (std::size_t i = 0; i < exponent; ++i) power *= kBase;
  return power;
}

// The polynomial's high bits depend on every byte and its low bits on few:
// mixed, every bit does.
std::uint64_t mixed(std::uint64_t hash) {
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccd;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53;
  hash ^= hash >> 33;
  return hash;
}

std::size_t stride_for(std::uint64_t old_size) {
  const std::uint64_t blocks_at_smallest = old_size / kSmallestStride;
  if (blocks_at_smallest <= kMostSeeds) return kSmallestStride;
  return static_cast<std::size_t>(std::bit_ceil((old_size + kMostSeeds - 1) / kMostSeeds));
}

// The old version's blocks by their hashes: a table with open addressing,
// each slot a block's number and 32 bits of its hash to tell it from
// others, and before it a filter of a few bits a block, which a hash no
// block has mostly misses, so that a scan over new bytes seldom waits for
// the table.
class SeedIndex {
 public:
  explicit SeedIndex(std::uint64_t blocks)
      : slot_bits_(bits_for(2 * blocks)),
        filter_bits_(bits_for(8 * blocks)),
        slots_(std::size_t{1} << slot_bits_),
        filter_((std::size_t{1} << filter_bits_) / 64 + 1) {}

  // Keeps the first block of a hash: later ones are its likes.
  void add(std::uint64_t hash, std::uint32_t block) {
    const std::uint64_t mix = mixed(hash);
    const std::uint64_t bit = filter_bit(mix);
    filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    for (std::size_t slot = first_slot(mix);; slot = next_slot(slot)) {
      if (slots_[slot] == 0) {
        slots_[slot] = (mix << 32) | (std::uint64_t{block} + 1);
        return;
      }
      if (slots_[slot] >> 32 == (mix & 0xffffffff)) return;
    }
  }

  // The block that may hold the bytes of `hash`.
  std::optional<std::uint32_t> find(std::uint64_t hash) const {
    const std::uint64_t mix = mixed(hash);
    const std::uint64_t bit = filter_bit(mix);
    if ((filter_[bit / 64] >> (bit % 64) & 1) == 0) return std::nullopt;
    for (std::size_t slot = first_slot(mix); slots_[slot] != 0; slot = next_slot(slot)) {
      if (slots_[slot] >> 32 == (mix & 0xffffffff)) {
        return static_cast<std::uint32_t>((slots_[slot] & 0xffffffff) - 1);
      }
    }
    return std::nullopt;
  }

 private:
  static int bits_for(std::uint64_t count) {
    return std::countr_zero(std::bit_ceil(std::max<std::uint64_t>(count, 64)));
  }
  // The table's slot and the filter's bit from the high 32 bits, the check
  // from the low 32.
  std::size_t first_slot(std::uint64_t mix) const {
    return static_cast<std::size_t>(mix >> (64 - slot_bits_));
  }
  std::size_t next_slot(std::size_t slot) const { return (slot + 1) & (slots_.size() - 1); }
  std::uint64_t filter_bit(std::uint64_t mix) const {
    return (mix >> 32) & ((std::uint64_t{1} << filter_bits_) - 1);
  }

  int slot_bits_;
  int filter_bits_;
  std::vector<std::uint64_t> slots_;
  std::vector<std::uint64_t> filter_;
};

// A file read through a buffer of ours, a stretch at a time: what a call
// asks for is read unless the buffer holds it already, with more in the
// direction of reading where the file has it.
class Stretch {
 public:
  Stretch(io::Disk& disk, io::OpenFile& file, std::size_t capacity)
      : disk_(disk),
        file_(file),
        size_(file.size_when_opened()),
        capacity_(static_cast<std::size_t>(std::min<std::uint64_t>(capacity, size_))) {}

  // Bytes [position, position + length) of the file, which lie within it,
  // `length` no more than the capacity; none where they cannot be read.
  std::span<const std::byte> ahead(std::uint64_t position, std::size_t length) {
    if (!holds(position, length)) {
      const std::size_t more = std::max(length, kFirstChunk);
      load(position,
           static_cast<std::size_t>(std::min<std::uint64_t>({more, capacity_, size_ - position})));
    }
    return held(position, length);
  }

  // Bytes [end - length, end) of the file, as ahead() gives them.
  std::span<const std::byte> behind(std::uint64_t end, std::size_t length) {
    if (!holds(end - length, length)) {
      const auto more = static_cast<std::size_t>(
          std::min<std::uint64_t>({std::max(length, kFirstChunk), capacity_, end}));
      load(end - more, more);
    }
    return held(end - length, length);
  }

  std::size_t capacity() const { return capacity_; }
  std::error_code error() const { return error_; }

 private:
  bool holds(std::uint64_t position, std::size_t length) const {
    return position >= begin_ && position - begin_ + length <= buffer_.size();
  }

  std::span<const std::byte> held(std::uint64_t position, std::size_t length) const {
    if (error_ || !holds(position, length)) return {};
    return std::span(buffer_).subspan(static_cast<std::size_t>(position - begin_), length);
  }

  void load(std::uint64_t position, std::size_t length) {
    if (error_) return;
    if (buffer_.capacity() < capacity_) buffer_.reserve(capacity_);
    buffer_.resize(length);
    begin_ = position;
    // A version that ends before the length it had is one being changed.
    error_ = io::read_exactly(disk_, file_, position, buffer_);
    if (error_) buffer_.clear();
  }

  io::Disk& disk_;
  io::OpenFile& file_;
  const std::uint64_t size_;
  const std::size_t capacity_;
  std::vector<std::byte> buffer_;
  std::uint64_t begin_ = 0;
  std::error_code error_;
};

enum class Direction { Forward, Backward };

// How far an extension took a match, and how many of the bytes it took in
// differ.
struct Reach {
  std::uint64_t length = 0;
  std::uint64_t differing = 0;
};

// The equal bytes of `a` and `b` from their front, or from their back.
std::size_t equal_run(std::span<const std::byte> a, std::span<const std::byte> b,
                      Direction direction) {
  if (direction == Direction::Forward) return first_difference(a, b);
  return a.size() - end_of_differences(a, b);
}

// The bytes of a chunk past the first `done` in the direction of reading.
std::span<const std::byte> unread(std::span<const std::byte> chunk, std::size_t done,
                                  Direction direction) {
  return direction == Direction::Forward ? chunk.subspan(done) : chunk.first(chunk.size() - done);
}

class Matcher {
 public:
  Matcher(io::Disk& disk, io::OpenFile& old_file, io::OpenFile& new_file,
          const ProgressCall& progress)
      : progress_(progress),
        old_size_(old_file.size_when_opened()),
        new_size_(new_file.size_when_opened()),
        stride_(stride_for(old_size_)),
        outgoing_power_(power_of_base(stride_ - 1)),
        old_(disk, old_file, std::max(kStretchSize, stride_)),
        new_(disk, new_file, kStretchSize),
        scan_(disk, new_file, std::max(kScanWindow, stride_)) {}

  std::vector<Match> run(CompareFailure& failure) {
    if (old_size_ >= stride_ && new_size_ >= stride_) {
      SeedIndex index(old_size_ / stride_);
      if (index_old(index)) scan_new(index);
    }
    // Bytes too few to hold a block are passed over unread.
    if (!failed()) tell(old_size_ + new_size_ - told_);
    if (old_.error()) failure = {old_.error(), Side::Old};
    if (new_.error() || scan_.error()) {
      failure = {new_.error() ? new_.error() : scan_.error(), Side::New};
    }
    return std::move(matches_);
  }

 private:
  bool failed() const { return old_.error() || new_.error() || scan_.error(); }

  void tell(std::uint64_t bytes) {
    told_ += bytes;
    progress_(bytes);
  }

  bool index_old(SeedIndex& index) {
    const std::uint64_t indexed = old_size_ / stride_ * stride_;
    for (std::uint64_t at = 0; at < indexed;) {
      const auto bytes = old_.ahead(at, static_cast<std::size_t>(std::min<std::uint64_t>(
                                            old_.capacity() / stride_ * stride_, indexed - at)));
      if (bytes.empty()) return false;
      for (std::size_t block = 0; block < bytes.size(); block += stride_) {
        index.add(hash_block(bytes.subspan(block, stride_)),
                  static_cast<std::uint32_t>((at + block) / stride_));
      }
      at += bytes.size();
      tell(bytes.size());
    }
    return true;
  }

  void scan_new(const SeedIndex& index) {
    for (std::uint64_t at = 0; at + stride_ <= new_size_ && !failed();) {
      const auto window = scan_.ahead(
          at, static_cast<std::size_t>(std::min<std::uint64_t>(scan_.capacity(), new_size_ - at)));
      if (window.empty()) return;
      const std::uint64_t next = scan_window(index, at, window);
      tell(next - at);
      at = next;
    }
  }

  // Rolls the hash over the window, from `at`, until a match is found;
  // gives where the scan goes on.
  std::uint64_t scan_window(const SeedIndex& index, std::uint64_t at,
                            std::span<const std::byte> window) {
    std::uint64_t hash = hash_block(window.first(stride_));
    for (std::size_t i = 0;; ++i) {
      if (const auto block = index.find(hash);
          block && take_match(at + i, window.subspan(i, stride_), *block)) {
        return matches_.back().new_end();
      }
      if (i + stride_ == window.size() || failed()) return at + i + 1;
      hash = (hash - std::to_integer<std::uint64_t>(window[i]) * outgoing_power_) * kBase +
             std::to_integer<std::uint64_t>(window[i + stride_]);
    }
  }

  // Keeps the match around new bytes `seed` at `at` and old block `block`
  // where they are alike and it is long enough.
  bool take_match(std::uint64_t at, std::span<const std::byte> seed, std::uint32_t block) {
    const std::uint64_t old_at = std::uint64_t{block} * stride_;
    const auto old_seed = old_.ahead(old_at, stride_);
    if (old_seed.empty() || std::memcmp(old_seed.data(), seed.data(), stride_) != 0) return false;
    const std::uint64_t floor = matches_.empty() ? 0 : matches_.back().new_end();
    const Reach forward = extend(Direction::Forward, at + stride_, old_at + stride_,
                                 std::min(new_size_ - at - stride_, old_size_ - old_at - stride_));
    const Reach backward = extend(Direction::Backward, at, old_at, std::min(at - floor, old_at));
    const std::uint64_t length = backward.length + stride_ + forward.length;
    if (length < kShortestMatch || failed()) return false;
    matches_.push_back({.new_begin = at - backward.length,
                        .old_begin = old_at - backward.length,
                        .length = length,
                        .exact = backward.differing + forward.differing == 0});
    return true;
  }

  // Extends a match from new byte `at` and old byte `old_at` (where it ends,
  // or where it begins going backward), by no more than `limit` bytes:
  // through every equal byte, and through differing ones as far as gives
  // the most equal bytes less differing ones.
  Reach extend(Direction direction, std::uint64_t at, std::uint64_t old_at, std::uint64_t limit) {
    Reach best;
    std::int64_t score = 0;
    std::int64_t best_score = 0;
    std::uint64_t done = 0;
    std::uint64_t differing = 0;
    for (std::size_t chunk = kFirstChunk; done < limit;
         chunk = std::min(2 * chunk, new_.capacity())) {
      const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, limit - done));
      const auto [a, b] = chunks(direction, at, old_at, done, length);
      if (a.empty() || b.empty()) return best;
      for (std::size_t i = 0; i < length;) {
        const std::size_t equal =
            equal_run(unread(a, i, direction), unread(b, i, direction), direction);
        i += equal;
        done += equal;
        score += static_cast<std::int64_t>(equal);
        if (score > best_score) {
          best_score = score;
          best = {done, differing};
        }
        if (i == length) break;
        ++i;
        ++done;
        ++differing;
        if (--score < best_score - kGiveUp) return best;
      }
    }
    return best;
  }

  // The next `length` bytes of both versions past `done` of an extension.
  std::pair<std::span<const std::byte>, std::span<const std::byte>> chunks(Direction direction,
                                                                           std::uint64_t at,
                                                                           std::uint64_t old_at,
                                                                           std::uint64_t done,
                                                                           std::size_t length) {
    if (direction == Direction::Forward) {
      return {new_.ahead(at + done, length), old_.ahead(old_at + done, length)};
    }
    return {new_.behind(at - done, length), old_.behind(old_at - done, length)};
  }

  const ProgressCall& progress_;
  const std::uint64_t old_size_;
  const std::uint64_t new_size_;
  const std::size_t stride_;
  // The weight of a block's first byte in its hash.
  const std::uint64_t outgoing_power_;
  Stretch old_;
  Stretch new_;
  Stretch scan_;
  std::vector<Match> matches_;
  std::uint64_t told_ = 0;
};

}  // namespace

std::vector<Match> find_matches(io::Disk& disk, io::OpenFile& old_file, io::OpenFile& new_file,
                                const ProgressCall& progress, CompareFailure& failure) {
  return Matcher(disk, old_file, new_file, progress).run(failure);
}

}  // namespace quilbor::maker
