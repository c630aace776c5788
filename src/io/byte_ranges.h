// Sets of byte positions in a file, held as the ranges they make up.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace quilbor::io {

// Bytes [begin, end) of a file.
struct ByteRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;

  std::uint64_t length() const { return end - begin; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct ByteRanges {
  // Begin to end; ranges neither overlap nor touch.
  std::map<std::uint64_t, std::uint64_t> by_begin;
};

// Adds [begin, end), joining it with the ranges it overlaps or touches.
void add(ByteRanges& ranges, std::uint64_t begin, std::uint64_t end);

// Takes [begin, end) out of the set, cutting the ranges it overlaps.
void remove(ByteRanges& ranges, std::uint64_t begin, std::uint64_t end);

// The parts of [begin, end) that the set lacks, in order.
std::vector<ByteRange> missing(const ByteRanges& ranges, std::uint64_t begin, std::uint64_t end);

// The parts of [begin, end) that the set holds, in order.
std::vector<ByteRange> held(const ByteRanges& ranges, std::uint64_t begin, std::uint64_t end);

// Whether the set holds any of [begin, end).
bool overlaps(const ByteRanges& ranges, std::uint64_t begin, std::uint64_t end);

// Whether the set holds all of [begin, end).
bool covers(const ByteRanges& ranges, std::uint64_t begin, std::uint64_t end);

}  // namespace quilbor::io
