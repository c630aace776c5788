/*
 * Keeps a set of byte positions as a map from each range's begin to its end, with no two ranges
 * overlapping or touching. Each function starts from the same place: upper_bound finds the first
 * range that begins after `begin`, and the range before it is the only one that may hold `begin`.
 * add merges into one entry, remove cuts entries apart, and the queries walk forward from there.
 */
#include "io/byte_ranges.h"

#include <algorithm>
#include <iterator>

namespace quilbor::io {

void add(ByteRanges& ranges, std::uint64_t begin, std::uint64_t end) {
  if (begin >= end) return;
  auto& map = ranges.by_begin;
  auto at = map.upper_bound(begin);
  // The test is >= so that a range ending exactly at `begin` is joined too. For example, with
  // {[0,5)}, adding [5,8) steps back to [0,5) and leaves one entry, [0,8).
  if (at != map.begin() && std::prev(at)->second >= begin) --at;
  while (at != map.end() && at->first <= end) {
    begin = std::min(begin, at->first);
    end = std::max(end, at->second);
    at = map.erase(at);
  }
  map.emplace_hint(at, begin, end);
}

void remove(ByteRanges& ranges, std::uint64_t begin, std::uint64_t end) {
  if (begin >= end) return;
  auto& map = ranges.by_begin;
  auto at = map.upper_bound(begin);
  // The test is > here, not >=: a range ending exactly at `begin` keeps all of its bytes.
  if (at != map.begin() && std::prev(at)->second > begin) --at;
  while (at != map.end() && at->first < end) {
    const ByteRange cut{at->first, at->second};
    at = map.erase(at);
    // For example, removing [3,5) from {[0,10)} leaves [0,3) and [5,10). `at` then points at
    // [5,10), which begins at `end`, so the loop stops.
    if (cut.begin < begin) map.emplace_hint(at, cut.begin, begin);
    if (cut.end > end) at = map.emplace_hint(at, end, cut.end);
  }
}

std::vector<ByteRange> missing(const ByteRanges& ranges, std::uint64_t begin, std::uint64_t end) {
  std::vector<ByteRange> gaps;
  const auto& map = ranges.by_begin;
  auto at = map.upper_bound(begin);
  if (at != map.begin()) --at;
  for (; at != map.end() && begin < end && at->first < end; ++at) {
    if (at->second <= begin) continue;
    if (at->first > begin) gaps.push_back({begin, at->first});
    // `begin` moves past each range it meets, so what remains unheld always starts at `begin`. A
    // range that ends at or before it adds nothing.
    begin = at->second;
  }
  if (begin < end) gaps.push_back({begin, end});
  return gaps;
}

std::vector<ByteRange> held(const ByteRanges& ranges, std::uint64_t begin, std::uint64_t end) {
  std::vector<ByteRange> parts;
  if (begin >= end) return parts;
  auto at = ranges.by_begin.upper_bound(begin);
  if (at != ranges.by_begin.begin()) --at;
  for (; at != ranges.by_begin.end() && at->first < end; ++at) {
    const ByteRange part{std::max(begin, at->first), std::min(end, at->second)};
    if (part.begin < part.end) parts.push_back(part);
  }
  return parts;
}

bool overlaps(const ByteRanges& ranges, std::uint64_t begin, std::uint64_t end) {
  if (begin >= end) return false;
  auto at = ranges.by_begin.upper_bound(begin);
  if (at != ranges.by_begin.begin() && std::prev(at)->second > begin) return true;
  return at != ranges.by_begin.end() && at->first < end;
}

bool covers(const ByteRanges& ranges, std::uint64_t begin, std::uint64_t end) {
  if (begin >= end) return true;
  auto at = ranges.by_begin.upper_bound(begin);
  // Ranges never touch, so only one range can cover all of [begin, end), and that range must begin
  // at or before `begin`.
  if (at == ranges.by_begin.begin()) return false;
  --at;
  return at->first <= begin && at->second >= end;
}

}  // namespace quilbor::io
