// Where the new version of a file takes its bytes from the old one, moved or
// not: the stretches a script copies within the file rather than sends.
#pragma once

#include <cstdint>
#include <vector>

#include "io/disk.h"
#include "maker/compare.h"

namespace quilbor::maker {

// A line that copies costs about as many bytes of script as this: a
// shorter match is sent as data.
inline constexpr std::uint64_t kShortestMatch = 64;

// Bytes of the new version, [new_begin, new_begin + length), that the old
// holds at [old_begin, old_begin + length), all of them or all but a few.
struct Match {
  std::uint64_t new_begin = 0;
  std::uint64_t old_begin = 0;
  std::uint64_t length = 0;
  // Whether every byte is the old one: a copy makes them with nothing
  // added to it.
  bool exact = true;

  std::uint64_t new_end() const { return new_begin + length; }
  std::uint64_t old_end() const { return old_begin + length; }
  friend bool operator==(const Match&, const Match&) = default;
};

// The matches of `new_file` in `old_file`, in the order of the new version,
// none overlapping another there and none shorter than kShortestMatch. A
// match may take in a few differing bytes where that joins what would be
// several (an old stretch whose numbers changed by small amounts): it holds
// more equal bytes than differing ones. Both versions are read a block at a
// time, and `progress` is told of the bytes passed in either. On failure
// sets `failure`, with the version that failed.
std::vector<Match> find_matches(io::Disk& disk, io::OpenFile& old_file, io::OpenFile& new_file,
                                const ProgressCall& progress, CompareFailure& failure);

}  // namespace quilbor::maker
