/*
 * Finds where two equally long byte blocks differ by narrowing in three steps: the whole block,
 * then 4096-byte stretches, then 64-byte pieces, and within a differing piece the first and last
 * differing bytes, found a word at a time. Ranges are appended in rising order, and ranges that
 * touch are merged. RunGatherer then takes those ranges in the same order and joins any closer
 * than its gap into one run. A run is given out only once a later difference, a position past the
 * gap, or finish shows that nothing more can join it.
 */
#include "maker/differences.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace quilbor::maker {
namespace {

using Word = std::uint64_t;
constexpr std::size_t kWordSize = sizeof(Word);

// memcpy reads a word at any alignment, which a cast of the pointer could not.
Word word_at(std::span<const std::byte> bytes, std::size_t at) {
  Word word;
  std::memcpy(&word, bytes.data() + at, kWordSize);
  return word;
}

// The number of equal bytes at the front and at the back of a word's
// difference, in the order the bytes lie in memory.
int equal_bytes_before(Word difference) {
  // On little-endian, with bytes 0 and 1 equal and byte 2 differing, the XOR's lowest set bit lies
  // in bits 16 to 23, so countr_zero / 8 gives 2.
  return (std::endian::native == std::endian::little ? std::countr_zero(difference)
                                                     : std::countl_zero(difference)) /
         8;
}
int equal_bytes_after(Word difference) {
  return (std::endian::native == std::endian::little ? std::countl_zero(difference)
                                                     : std::countr_zero(difference)) /
         8;
}

bool alike(std::span<const std::byte> a, std::span<const std::byte> b) {
  return std::memcmp(a.data(), b.data(), a.size()) == 0;
}

void add_difference(ByteRange found, std::vector<ByteRange>& into) {
  // Ranges from neighbouring pieces touch only where a piece's last byte and the next piece's
  // first byte both differ.
  if (!into.empty() && into.back().end == found.begin) {
    into.back().end = found.end;
  } else {
    into.push_back(found);
  }
}

// A stretch is compared whole first: most of a changed block is alike, and
// one long comparison costs less than many short ones.
constexpr std::size_t kStretchSize = 0x1000;

void find_in_stretch(std::span<const std::byte> old_bytes, std::span<const std::byte> new_bytes,
                     std::uint64_t position, std::vector<ByteRange>& into) {
  for (std::size_t at = 0; at < old_bytes.size(); at += kPieceSize) {
    const std::size_t length = std::min(kPieceSize, old_bytes.size() - at);
    const auto old_piece = old_bytes.subspan(at, length);
    const auto new_piece = new_bytes.subspan(at, length);
    if (alike(old_piece, new_piece)) continue;
    add_difference({position + at + first_difference(old_piece, new_piece),
                    position + at + end_of_differences(old_piece, new_piece)},
                   into);
  }
}

}  // namespace

std::size_t first_difference(std::span<const std::byte> a, std::span<const std::byte> b) {
  std::size_t at = 0;
  for (; at + kWordSize <= a.size(); at += kWordSize) {
    if (const Word difference = word_at(a, at) ^ word_at(b, at); difference != 0) {
      return at + static_cast<std::size_t>(equal_bytes_before(difference));
    }
  }
  // Compares byte by byte the fewer than 8 bytes left over after the last whole word.
  const auto tail = std::mismatch(a.begin() + static_cast<std::ptrdiff_t>(at), a.end(),
                                  b.begin() + static_cast<std::ptrdiff_t>(at));
  return static_cast<std::size_t>(tail.first - a.begin());
}

std::size_t end_of_differences(std::span<const std::byte> a, std::span<const std::byte> b) {
  std::size_t end = a.size();
  // Checks the odd trailing bytes one at a time first, so the words that follow lie on the same
  // 8-byte grid as in first_difference. For a length of 70, bytes 69 down to 64 come first, then
  // words from offset 56 down.
  for (; end % kWordSize != 0; --end) {
    if (a[end - 1] != b[end - 1]) return end;
  }
  for (; end >= kWordSize; end -= kWordSize) {
    const std::size_t at = end - kWordSize;
    if (const Word difference = word_at(a, at) ^ word_at(b, at); difference != 0) {
      return end - static_cast<std::size_t>(equal_bytes_after(difference));
    }
  }
  return end;
}

void find_differences(std::span<const std::byte> old_bytes, std::span<const std::byte> new_bytes,
                      std::uint64_t position, std::vector<ByteRange>& into) {
  // Most blocks are alike, and one comparison rules them out whole.
  if (alike(old_bytes, new_bytes)) return;
  for (std::size_t at = 0; at < old_bytes.size(); at += kStretchSize) {
    const std::size_t length = std::min(kStretchSize, old_bytes.size() - at);
    const auto old_stretch = old_bytes.subspan(at, length);
    const auto new_stretch = new_bytes.subspan(at, length);
    if (!alike(old_stretch, new_stretch))
      find_in_stretch(old_stretch, new_stretch, position + at, into);
  }
}

std::optional<ByteRange> RunGatherer::add(ByteRange difference) {
  // The subtraction is unsigned, so it needs differences in rising order. With a gap of 64, open
  // [100,120) and a difference at 150: 30 < 64 joins them.
  if (open_ && difference.begin - open_->end < gap_) {
    open_->end = difference.end;
    return std::nullopt;
  }
  return std::exchange(open_, difference);
}

std::optional<ByteRange> RunGatherer::close_before(std::uint64_t position) {
  // Once the gap is reached, no difference at `position` or later can join the open run, so it can
  // be given out early.
  if (open_ && position - open_->end >= gap_) return std::exchange(open_, std::nullopt);
  return std::nullopt;
}

std::optional<ByteRange> RunGatherer::finish() { return std::exchange(open_, std::nullopt); }

}  // namespace quilbor::maker
