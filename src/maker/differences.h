// Where a new version of a file differs from the old, found a block at a
// time as both are read, and gathered into the runs that a script line each
// writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "io/byte_ranges.h"

namespace quilbor::maker {

using io::ByteRange;

// Bytes are compared a piece at a time; a range found may take in equal
// bytes closer than a piece to differing ones.
inline constexpr std::size_t kPieceSize = 64;

// Appends to `into` the ranges where `new_bytes` differ from `old_bytes`,
// which are as long, both read at `position` of their files; a range that
// meets the last one of `into` lengthens it.
void find_differences(std::span<const std::byte> old_bytes, std::span<const std::byte> new_bytes,
                      std::uint64_t position, std::vector<ByteRange>& into);

// Where the first byte that differs lies in `a` and `b`, which are as long;
// their length where none does. Compared a word at a time.
std::size_t first_difference(std::span<const std::byte> a, std::span<const std::byte> b);

// Just behind the last byte that differs in `a` and `b`, which are as long;
// 0 where none does. Compared a word at a time, from the end.
std::size_t end_of_differences(std::span<const std::byte> a, std::span<const std::byte> b);

// Differences fewer than `gap` bytes apart make one run, with the bytes
// between: a line of a script costs more than copying a few equal bytes.
class RunGatherer {
 public:
  // `gap` is at least kPieceSize, so that a piece's differences are one run.
  explicit RunGatherer(std::uint64_t gap) : gap_(gap) {}

  // Takes the next difference, which lies behind every earlier one; gives
  // the run it closes.
  std::optional<ByteRange> add(ByteRange difference);
  // Gives the open run when a difference that begins at `position` or later
  // would be too far to join it.
  std::optional<ByteRange> close_before(std::uint64_t position);
  // Gives the open run: no difference follows.
  std::optional<ByteRange> finish();

  const std::optional<ByteRange>& open_run() const { return open_; }

 private:
  std::uint64_t gap_;
  std::optional<ByteRange> open_;
};

}  // namespace quilbor::maker
