#include "maker/matches.h"

#include <algorithm>
#include <array>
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
// slots of 8 bytes and a filter of a few bits a block, at most 68 MiB; with
// the buffers below, the matches and the maker's own, the making of versions
// of 130 MB stays under 256 MiB, and no version is ever held whole. A
// stretch of the new version is found where it holds a whole block of the
// old at the stride, as every one twice the stride long does, unless the
// old version has that block's bytes earlier too.
constexpr std::uint64_t kMostSeeds = std::uint64_t{1} << 22;
constexpr std::size_t kSmallestStride = 32;

// The new version is scanned through a window of its own; matches are
// extended through buffers of each version, read a chunk at a time, the
// chunks growing as a match goes on from the bytes read around its seed:
// a seed that makes no match mostly ends within those, and costs one read
// of the old version, whose seeds lie anywhere.
constexpr std::size_t kScanWindow = 0x100000;
constexpr std::size_t kStretchSize = 0x40000;
constexpr std::size_t kNearSeed = 0x100;
constexpr std::size_t kBatch = 0x100;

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
// each slot 32 bits of a hash to tell it from others, the first block of a
// run of blocks of that hash, and how long the run is, roughly, so that of
// several runs of the same bytes (zeros, as padding often is) the longest
// is kept, from which a match copies the most; and before the table a filter in which each block
// sets three bits of one word: a hash that no block has mostly finds one of its bits unset there,
// so that the scan over the new bytes seldom waits for the table. The filter has 16 bits a block up
// to 4 MiB: a larger one, read at random, costs more in the processor's translation of its
// addresses than its fewer false hits save.
class SeedIndex {
  static constexpr int kMostFilterBits = 19;
  // A slot's low 32 bits: the run's first block, counted from 1, and the
  // bits of the count of its blocks.
  static constexpr int kBlockBits = 24;
  static_assert(kMostSeeds < std::uint64_t{1} << kBlockBits);
  static constexpr std::uint64_t kBlockMask = (std::uint64_t{1} << kBlockBits) - 1;
  static constexpr std::uint64_t kLengthMask = 0xffffffff & ~kBlockMask;

 public:
  explicit SeedIndex(std::uint64_t blocks)
      : slot_bits_(bits_for(2 * blocks)),
        slots_(std::size_t{1} << slot_bits_),
        filter_(std::size_t{1} << std::min(bits_for(blocks / 4), kMostFilterBits)) {}

  // Takes a run of `blocks` blocks from `first` on whose hash mixed gives
  // `mix`, unless a run as long of that hash came before.
  void add(std::uint64_t mix, std::uint32_t first, std::uint32_t blocks) {
    filter_[filter_word(mix)] |= filter_bits(mix);
    const std::uint64_t entry = (mix << 32) |
                                static_cast<std::uint64_t>(std::bit_width(blocks)) << kBlockBits |
                                (std::uint64_t{first} + 1);
    for (std::size_t slot = first_slot(mix);; slot = next_slot(slot)) {
      if (slots_[slot] == 0 || (slots_[slot] >> 32 == (mix & 0xffffffff) &&
                                (slots_[slot] & kLengthMask) < (entry & kLengthMask))) {
        slots_[slot] = entry;
        return;
      }
      if (slots_[slot] >> 32 == (mix & 0xffffffff)) return;
    }
  }

  // Whether a block may have the hash that mixed gives `mix`.
  bool may_hold(std::uint64_t mix) const {
    const std::uint64_t bits = filter_bits(mix);
    return (filter_[filter_word(mix)] & bits) == bits;
  }

  // The block that may hold the bytes whose hash mixed gives `mix`.
  std::optional<std::uint32_t> find(std::uint64_t mix) const {
    for (std::size_t slot = first_slot(mix); slots_[slot] != 0; slot = next_slot(slot)) {
      if (slots_[slot] >> 32 == (mix & 0xffffffff)) {
        return static_cast<std::uint32_t>((slots_[slot] & kBlockMask) - 1);
      }
    }
    return std::nullopt;
  }

 private:
  static int bits_for(std::uint64_t count) {
    return std::countr_zero(std::bit_ceil(std::max<std::uint64_t>(count, 64)));
  }
  // The table's slot from the highest bits, the filter's word from the
  // high 32 and its bits from the low 32, which are the check.
  std::size_t first_slot(std::uint64_t mix) const {
    return static_cast<std::size_t>(mix >> (64 - slot_bits_));
  }
  std::size_t next_slot(std::size_t slot) const { return (slot + 1) & (slots_.size() - 1); }
  std::size_t filter_word(std::uint64_t mix) const {
    return static_cast<std::size_t>(mix >> 32) & (filter_.size() - 1);
  }
  static std::uint64_t filter_bits(std::uint64_t mix) {
    return std::uint64_t{1} << (mix & 63) | std::uint64_t{1} << (mix >> 6 & 63) |
           std::uint64_t{1} << (mix >> 12 & 63);
  }

  int slot_bits_;
  std::vector<std::uint64_t> slots_;
  std::vector<std::uint64_t> filter_;
};

// A file read through a buffer of ours, a stretch at a time.
class Stretch {
 public:
  Stretch(io::Disk& disk, io::OpenFile& file, std::size_t capacity)
      : disk_(disk),
        file_(file),
        size_(file.size_when_opened()),
        capacity_(static_cast<std::size_t>(std::min<std::uint64_t>(capacity, size_))) {}

  // Bytes [position, position + length) of the file, which lie within it,
  // `length` no more than the capacity; none where they cannot be read.
  // Unless the buffer holds them, they are read with up to `before` bytes
  // before them and `after` after them, as far as the file and the buffer
  // have room.
  std::span<const std::byte> bytes(std::uint64_t position, std::size_t length,
                                   std::size_t before = 0, std::size_t after = 0) {
    if (!holds(position, length)) {
      const std::size_t room = capacity_ - length;
      const auto more_after = static_cast<std::size_t>(
          std::min<std::uint64_t>({after, room, size_ - position - length}));
      const auto more_before =
          static_cast<std::size_t>(std::min<std::uint64_t>({before, room - more_after, position}));
      load(position - more_before, more_before + length + more_after);
    }
    if (error_) return {};
    return std::span(buffer_).subspan(static_cast<std::size_t>(position - begin_), length);
  }

  // The bytes the buffer holds from `position` on.
  std::span<const std::byte> held_from(std::uint64_t position) const {
    if (error_ || !holds(position, 0)) return {};
    return std::span(buffer_).subspan(static_cast<std::size_t>(position - begin_));
  }

  bool holds(std::uint64_t position, std::size_t length) const {
    return position >= begin_ && position - begin_ + length <= buffer_.size();
  }

  std::size_t capacity() const { return capacity_; }
  std::error_code error() const { return error_; }

 private:
  void load(std::uint64_t position, std::size_t length) {
    if (error_) return;
    if (buffer_.capacity() < capacity_) buffer_.reserve(capacity_);
    buffer_.resize(length);
    begin_ = position;
    // A version that ends before the length it had is one being changed.
    error_ = io::read_exactly(disk_, file_, position, buffer_);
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
        old_(disk, old_file, std::max(kStretchSize, stride_ + 2 * kNearSeed)),
        new_(disk, new_file, kStretchSize),
        scan_(disk, new_file, std::max(kScanWindow, stride_) + kNearSeed) {}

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
    // Blocks of one hash in a row, added as one run when they end.
    struct {
      std::uint64_t mix = 0;
      std::uint32_t first = 0;
      std::uint32_t blocks = 0;
    } run;
    for (std::uint64_t at = 0; at < indexed;) {
      const auto bytes = old_.bytes(at, static_cast<std::size_t>(std::min<std::uint64_t>(
                                            old_.capacity() / stride_ * stride_, indexed - at)));
      if (bytes.empty()) return false;
      for (std::size_t block = 0; block < bytes.size(); block += stride_) {
        const std::uint64_t mix = mixed(hash_block(bytes.subspan(block, stride_)));
        if (run.blocks > 0 && mix == run.mix) {
          ++run.blocks;
          continue;
        }
        if (run.blocks > 0) index.add(run.mix, run.first, run.blocks);
        run = {mix, static_cast<std::uint32_t>((at + block) / stride_), 1};
      }
      at += bytes.size();
      tell(bytes.size());
    }
    if (run.blocks > 0) index.add(run.mix, run.first, run.blocks);
    return true;
  }

  void scan_new(const SeedIndex& index) {
    for (std::uint64_t at = 0; at + stride_ <= new_size_ && !failed();) {
      // What the window holds yet, or a new window, with the bytes before
      // it, where a match found in it may begin.
      auto window = scan_.held_from(at);
      if (window.size() < stride_) {
        window = scan_.bytes(at,
                             static_cast<std::size_t>(std::min<std::uint64_t>(
                                 std::max(kScanWindow, stride_), new_size_ - at)),
                             kNearSeed);
      }
      if (window.empty()) return;
      const std::uint64_t next = scan_window(index, at, window);
      tell(next - at);
      at = next;
    }
  }

  // Rolls the hash over the window, from `at`, until a match is found;
  // gives where the scan goes on. The filter is asked about a batch of
  // positions at a time, with no branch on its answers, so that its words
  // are fetched side by side rather than one after another; only the few
  // positions it passes are looked up.
  std::uint64_t scan_window(const SeedIndex& index, std::uint64_t at,
                            std::span<const std::byte> window) {
    const std::size_t last = window.size() - stride_;
    std::uint64_t hash = hash_block(window.first(stride_));
    for (std::size_t from = 0; from <= last; from += kBatch) {
      const std::size_t to = std::min(from + kBatch, last + 1);
      std::size_t passed = 0;
      for (std::size_t i = from; i < to; ++i) {
        const std::uint64_t mix = mixed(hash);
        batch_[passed] = {i, mix};
        passed += static_cast<std::size_t>(index.may_hold(mix));
        if (i < last) {
          hash = (hash - std::to_integer<std::uint64_t>(window[i]) * outgoing_power_) * kBase +
                 std::to_integer<std::uint64_t>(window[i + stride_]);
        }
      }
      for (const auto& [i, mix] : std::span(batch_).first(passed)) {
        if (const auto block = index.find(mix);
            block && take_match(at + i, window.subspan(i, stride_), *block)) {
          return matches_.back().new_end();
        }
        if (failed()) return at + i + 1;
      }
    }
    return at + last + 1;
  }

  // Keeps the match around new bytes `seed` at `at` and old block `block`
  // where they are alike and it is long enough.
  bool take_match(std::uint64_t at, std::span<const std::byte> seed, std::uint32_t block) {
    const std::uint64_t old_at = std::uint64_t{block} * stride_;
    const auto old_seed = old_.bytes(old_at, stride_, kNearSeed, kNearSeed);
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
    for (std::size_t chunk = kNearSeed; done < limit;
         chunk = std::min(4 * chunk, new_.capacity())) {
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
      return {new_bytes(at + done, length), old_.bytes(old_at + done, length)};
    }
    return {new_bytes(at - done - length, length), old_.bytes(old_at - done - length, length)};
  }

  // New bytes for an extension: from the scan's window where it holds them.
  std::span<const std::byte> new_bytes(std::uint64_t position, std::size_t length) {
    return scan_.holds(position, length) ? scan_.bytes(position, length)
                                         : new_.bytes(position, length);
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
  struct Position {
    std::size_t in_window;
    std::uint64_t mix;
  };
  std::array<Position, kBatch> batch_;
  std::vector<Match> matches_;
  std::uint64_t told_ = 0;
};

}  // namespace

std::vector<Match> find_matches(io::Disk& disk, io::OpenFile& old_file, io::OpenFile& new_file,
                                const ProgressCall& progress, CompareFailure& failure) {
  return Matcher(disk, old_file, new_file, progress).run(failure);
}

}  // namespace quilbor::maker
