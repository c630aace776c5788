// The order in which a script's lines turn the old version of a file into
// the new one in place, each line reading only bytes that no earlier line
// has written over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "maker/matches.h"

namespace quilbor::maker {

enum class OperationKind {
  // Copies bytes of the file within it, as memmove does; a CopyWithin line,
  // and an AddBytes line after it where it adds.
  Copy,
  // Writes the new version's own bytes, from the data file: an Insert line.
  Data,
  // Cuts or grows the file to `length`: a SetLength line.
  SetLength,
};

struct Operation {
  OperationKind kind = OperationKind::Data;
  // Where a copy or data writes; for SetLength, nothing.
  std::uint64_t offset = 0;
  // The bytes written, or the file's length after a SetLength.
  std::uint64_t length = 0;
  // Where a copy reads.
  std::uint64_t source = 0;
  // The match whose old bytes a copy carries, by its place in the matches.
  std::size_t match = 0;
  // Whether the differences of the new bytes from the match's old ones are
  // added after the copy. A copy whose source is its destination moves
  // nothing: only its additions need a line.
  bool adds = false;

  friend bool operator==(const Operation&, const Operation&) = default;
};

struct InPlacePlan {
  std::vector<Operation> operations;
  // Bytes that copies would have carried and the data file carries
  // instead, where copies wait on each other in a cycle.
  std::uint64_t bytes_sent = 0;
  // Bytes copied past the end of both versions first, and from there to
  // their place later, to break such a cycle; the file is that much longer
  // than both for a while.
  std::uint64_t bytes_parked = 0;
};

// The operations that make a file of `new_size` bytes of one of
// `old_size`, in place, from the matches of its versions (ordered and
// apart in the new version, as find_matches gives them); the bytes no match
// covers are data. Each copy runs before any operation that writes over its
// source. Copies that wait on each other in a cycle are broken apart by
// taking the one of the fewest bytes out of it: it is parked where
// `parking_room` bytes hold it, largest first (each parked byte is one the
// data file need not carry, at the cost of one more line and room on the
// disk for the run's length), and sent as data where they do not.
InPlacePlan order_in_place(std::span<const Match> matches, std::uint64_t old_size,
                           std::uint64_t new_size, std::uint64_t parking_room);

}  // namespace quilbor::maker
