/*
 * Tests ByteRanges, a set of half-open [begin, end) ranges kept in by_begin, a map from begin to
 * end. Three parameterised suites each build a set with add and then check one operation against
 * expected values. The first checks add alone, with joining and dropping of empty ranges. The
 * second checks missing, covers and held over one fixed set. The third checks remove, which cuts
 * ranges apart.
 */
#include "io/byte_ranges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace quilbor::io {
namespace {

// The ranges are added in order, and held is the map by_begin must equal afterwards.
struct AddCase {
  std::vector<ByteRange> added;
  std::map<std::uint64_t, std::uint64_t> held;
};

void PrintTo(const AddCase& c, std::ostream* os) {
  // Names a case in test output by its ranges, e.g. "[0,4)[8,12)".
  for (const ByteRange& range : c.added) *os << "[" << range.begin << "," << range.end << ")";
}

class AddTest : public ::testing::TestWithParam<AddCase> {};

// Ranges that overlap or touch become one; an empty range adds nothing.
TEST_P(AddTest, JoinsWhatOverlapsOrTouches) {
  ByteRanges ranges;
  // An end at or before its begin ({4,4}, {4,2}) adds nothing, so the map stays empty.
  for (const ByteRange& range : GetParam().added) add(ranges, range.begin, range.end);
  EXPECT_EQ(ranges.by_begin, GetParam().held);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, AddTest,
    ::testing::Values(AddCase{{{4, 4}}, {}}, AddCase{{{4, 2}}, {}},
                      AddCase{{{0, 4}, {8, 12}}, {{0, 4}, {8, 12}}},
                      AddCase{{{0, 4}, {4, 8}}, {{0, 8}}}, AddCase{{{4, 8}, {0, 4}}, {{0, 8}}},
                      AddCase{{{0, 10}, {2, 3}}, {{0, 10}}}, AddCase{{{2, 3}, {0, 10}}, {{0, 10}}},
                      AddCase{{{0, 2}, {4, 6}, {8, 10}, {1, 9}}, {{0, 10}}},
                      AddCase{{{0, 2}, {4, 6}, {8, 10}, {3, 7}}, {{0, 2}, {3, 7}, {8, 10}}},
                      AddCase{{{0xFFFFFFFFFFFFFFF0, 0xFFFFFFFFFFFFFFFF}, {0, 1}},
                              {{0, 1}, {0xFFFFFFFFFFFFFFF0, 0xFFFFFFFFFFFFFFFF}}}));

struct MissingCase {
  std::uint64_t begin;
  std::uint64_t end;
  std::vector<ByteRange> gaps;
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.begin << "-" << c.end; }

class MissingTest : public ::testing::TestWithParam<MissingCase> {};

// Of [begin, end), what the set [2, 4) and [6, 8) lacks, in order; covers()
// says whether nothing is.
TEST_P(MissingTest, GivesTheGapsInOrder) {
  ByteRanges ranges;
  add(ranges, 2, 4);
  add(ranges, 6, 8);
  const std::vector<ByteRange> gaps = missing(ranges, GetParam().begin, GetParam().end);
  ASSERT_EQ(gaps.size(), GetParam().gaps.size());
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    EXPECT_EQ(gaps[i].begin, GetParam().gaps[i].begin) << i;
    EXPECT_EQ(gaps[i].end, GetParam().gaps[i].end) << i;
  }
  // The range is covered exactly when no gap is left.
  EXPECT_EQ(covers(ranges, GetParam().begin, GetParam().end), gaps.empty());
  // What it holds of [begin, end) fills the gaps' place exactly.
  std::vector<ByteRange> all = held(ranges, GetParam().begin, GetParam().end);
  all.insert(all.end(), gaps.begin(), gaps.end());
  std::ranges::sort(all, {}, &ByteRange::begin);
  std::uint64_t at = GetParam().begin;
  for (const ByteRange& part : all) {
    EXPECT_EQ(part.begin, at);
    EXPECT_LT(part.begin, part.end);
    at = part.end;
  }
  // For an empty range such as 5,5 there are no parts, so at stays at begin.
  EXPECT_EQ(at, std::max(GetParam().begin, GetParam().end));
}

INSTANTIATE_TEST_SUITE_P(Ranges, MissingTest,
                         ::testing::Values(MissingCase{0, 10, {{0, 2}, {4, 6}, {8, 10}}},
                                           MissingCase{2, 4, {}}, MissingCase{3, 4, {}},
                                           MissingCase{2, 8, {{4, 6}}}, MissingCase{1, 3, {{1, 2}}},
                                           MissingCase{7, 9, {{8, 9}}}, MissingCase{4, 6, {{4, 6}}},
                                           MissingCase{5, 5, {}}, MissingCase{9, 12, {{9, 12}}}));

struct RemoveCase {
  ByteRange removed;
  std::map<std::uint64_t, std::uint64_t> held;
};

void PrintTo(const RemoveCase& c, std::ostream* os) {
  *os << "[" << c.removed.begin << "," << c.removed.end << ")";
}

class RemoveTest : public ::testing::TestWithParam<RemoveCase> {};

// Out of [2, 4) and [6, 8): what overlaps goes, what is beside it stays.
TEST_P(RemoveTest, CutsWhatItOverlaps) {
  ByteRanges ranges;
  add(ranges, 2, 4);
  add(ranges, 6, 8);
  // Removing cuts the ranges it overlaps and leaves the rest in by_begin.
  remove(ranges, GetParam().removed.begin, GetParam().removed.end);
  EXPECT_EQ(ranges.by_begin, GetParam().held);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, RemoveTest,
    ::testing::Values(RemoveCase{{0, 2}, {{2, 4}, {6, 8}}}, RemoveCase{{4, 6}, {{2, 4}, {6, 8}}},
                      RemoveCase{{5, 5}, {{2, 4}, {6, 8}}}, RemoveCase{{0, 10}, {}},
                      RemoveCase{{3, 7}, {{2, 3}, {7, 8}}}, RemoveCase{{2, 4}, {{6, 8}}},
                      RemoveCase{{6, 7}, {{2, 4}, {7, 8}}}, RemoveCase{{2, 3}, {{3, 4}, {6, 8}}}));

}  // namespace
}  // namespace quilbor::io
