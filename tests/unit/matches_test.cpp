// The matches of a new version in an old one, on versions written to disk:
// moved, cut, grown and slightly changed stretches, and what the matches
// hold whatever the versions.
#include "maker/matches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>

#include "faulty_files.h"
#include "versions_on_disk.h"

namespace quilbor::maker {

// As gtest prints them where a check fails.
void PrintTo(const Match& match, std::ostream* os) {
  *os << "{new " << match.new_begin << ", old " << match.old_begin << ", " << match.length
      << (match.exact ? "" : ", with differences") << "}";
}

namespace {

using testing::Bytes;
using testing::random_bytes;

Bytes slice(const Bytes& bytes, std::size_t at, std::size_t length) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(at),
          bytes.begin() + static_cast<std::ptrdiff_t>(at + length)};
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

std::vector<Match> matches_of(const Bytes& old_bytes, const Bytes& new_bytes) {
  testing::VersionsOnDisk versions;
  versions.open(old_bytes, new_bytes);
  std::uint64_t told = 0;
  CompareFailure failure;
  std::vector<Match> matches = find_matches(
      versions.disk, versions.old_file, versions.new_file,
      [&told](std::uint64_t bytes) { told += bytes; }, failure);
  EXPECT_FALSE(failure.error) << failure.error.message();
  EXPECT_EQ(told, old_bytes.size() + new_bytes.size());
  return matches;
}

// Versions of random bytes from fixed seeds, each made of the other's
// stretches as a case names them, and the matches they make.
struct Versions {
  Bytes old_bytes;
  Bytes new_bytes;
  std::vector<Match> matches;
};

// Made when the case runs, not when the test program starts.
struct NamedCase {
  std::string name;
  Versions (*make)();
};

void PrintTo(const NamedCase& c, std::ostream* os) { *os << c.name; }

constexpr std::size_t kMiB = 0x100000;

Versions identical() {
  std::mt19937_64 dice(1);
  Bytes bytes = random_bytes(dice, kMiB + 13);
  return {bytes, bytes, {{0, 0, kMiB + 13, true}}};
}

Versions insertion_in_the_middle() {
  std::mt19937_64 dice(2);
  constexpr std::size_t kSize = 64 * kMiB;
  constexpr std::size_t kMiddle = kSize / 2 + 5;
  const Bytes old_bytes = random_bytes(dice, kSize);
  const Bytes new_bytes = joined({slice(old_bytes, 0, kMiddle), random_bytes(dice, 32),
                                  slice(old_bytes, kMiddle, kSize - kMiddle)});
  return {old_bytes,
          new_bytes,
          {{0, 0, kMiddle, true}, {kMiddle + 32, kMiddle, kSize - kMiddle, true}}};
}

Versions cut() {
  std::mt19937_64 dice(3);
  constexpr std::size_t kSize = 4 * kMiB;
  constexpr std::size_t kAt = 0x123457;
  const Bytes old_bytes = random_bytes(dice, kSize);
  const Bytes new_bytes =
      joined({slice(old_bytes, 0, kAt), slice(old_bytes, kAt + 0x1000, kSize - kAt - 0x1000)});
  return {
      old_bytes, new_bytes, {{0, 0, kAt, true}, {kAt, kAt + 0x1000, kSize - kAt - 0x1000, true}}};
}

Versions halves_swapped() {
  std::mt19937_64 dice(4);
  constexpr std::size_t kHalf = 2 * kMiB;
  const Bytes old_bytes = random_bytes(dice, 2 * kHalf);
  const Bytes new_bytes = joined({slice(old_bytes, kHalf, kHalf), slice(old_bytes, 0, kHalf)});
  return {old_bytes, new_bytes, {{0, kHalf, kHalf, true}, {kHalf, 0, kHalf, true}}};
}

// A block of 300000 bytes moved back behind the 500000 that followed it,
// at offsets that fall between the blocks the old version is indexed by.
Versions block_moved() {
  std::mt19937_64 dice(5);
  constexpr std::size_t kBefore = 100003;
  constexpr std::size_t kMoved = 300000;
  constexpr std::size_t kBetween = 500000;
  constexpr std::size_t kAfter = 77777;
  const Bytes old_bytes = random_bytes(dice, kBefore + kMoved + kBetween + kAfter);
  const Bytes new_bytes = joined(
      {slice(old_bytes, 0, kBefore), slice(old_bytes, kBefore + kMoved, kBetween),
       slice(old_bytes, kBefore, kMoved), slice(old_bytes, kBefore + kMoved + kBetween, kAfter)});
  return {old_bytes,
          new_bytes,
          {{0, 0, kBefore, true},
           {kBefore, kBefore + kMoved, kBetween, true},
           {kBefore + kBetween, kBefore, kMoved, true},
           {kBefore + kBetween + kMoved, kBefore + kMoved + kBetween, kAfter, true}}};
}

// Every little-endian word at an offset of 0 mod 64 raised by 0x10, as
// addresses are when what they point at moves: one match, not thousands.
Versions scattered_changes() {
  std::mt19937_64 dice(6);
  constexpr std::size_t kSize = 4 * kMiB;
  Bytes old_bytes = random_bytes(dice, kSize);
  // The first word's change stays in its low byte, the file's first, which
  // alone the match leaves out: a differing byte at its end gains nothing.
  old_bytes[0] = std::byte{0};
  Bytes new_bytes = old_bytes;
  for (std::size_t at = 0; at < kSize; at += 64) {
    std::uint32_t word;
    std::memcpy(&word, new_bytes.data() + at, 4);
    word += 0x10;
    std::memcpy(new_bytes.data() + at, &word, 4);
  }
  return {old_bytes, new_bytes, {{1, 1, kSize - 1, false}}};
}

Versions much_larger() {
  std::mt19937_64 dice(7);
  constexpr std::size_t kOld = 0x10000;
  constexpr std::size_t kGap = 1000;
  const Bytes old_bytes = random_bytes(dice, kOld);
  Bytes new_bytes;
  std::vector<Match> matches;
  for (std::size_t copy = 0; copy < 8; ++copy) {
    new_bytes = joined({new_bytes, random_bytes(dice, kGap)});
    matches.push_back({new_bytes.size(), 0, kOld, true});
    new_bytes = joined({new_bytes, old_bytes});
  }
  return {old_bytes, joined({new_bytes, random_bytes(dice, kGap)}), matches};
}

// A long run of zeros, where the old version has a short one first: the
// match copies from the longest, not from the first.
Versions zeros() {
  std::mt19937_64 dice(9);
  const Bytes zeros(0x10000, std::byte{0});
  const Bytes old_bytes = joined({random_bytes(dice, 5000), Bytes(200, std::byte{0}),
                                  random_bytes(dice, 50224), zeros, random_bytes(dice, 5000)});
  const Bytes new_bytes = joined({random_bytes(dice, 3000), zeros, random_bytes(dice, 3000)});
  return {old_bytes, new_bytes, {{3000, 55424, 0x10000, true}}};
}

// Alike versions of `size` bytes.
Versions alike(std::size_t size, std::vector<Match> matches) {
  std::mt19937_64 dice(8);
  const Bytes bytes = random_bytes(dice, size);
  return {bytes, bytes, std::move(matches)};
}

class NamedMatchesTest : public ::testing::TestWithParam<NamedCase> {};

TEST_P(NamedMatchesTest, FindsTheStretchesTheNewVersionIsMadeOf) {
  const Versions versions = GetParam().make();
  EXPECT_EQ(matches_of(versions.old_bytes, versions.new_bytes), versions.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, NamedMatchesTest,
    ::testing::Values(NamedCase{"Identical", identical},
                      NamedCase{"AnInsertionInTheMiddle", insertion_in_the_middle},
                      NamedCase{"ACut", cut}, NamedCase{"HalvesSwapped", halves_swapped},
                      NamedCase{"ABlockMoved", block_moved},
                      NamedCase{"ScatteredSmallChanges", scattered_changes},
                      NamedCase{"NewMuchLarger", much_larger}, NamedCase{"ALongRunOfZeros", zeros},
                      NamedCase{"BothEmpty", [] { return Versions{}; }},
                      NamedCase{"OldEmpty",
                                [] {
                                  return Versions{{}, Bytes(5000, std::byte{1}), {}};
                                }},
                      NamedCase{"NewEmpty",
                                [] {
                                  return Versions{Bytes(5000, std::byte{1}), {}, {}};
                                }},
                      NamedCase{"ShorterThanABlock", [] { return alike(20, {}); }},
                      NamedCase{"ShorterThanALine", [] { return alike(kShortestMatch - 1, {}); }},
                      NamedCase{"AsLongAsALine",
                                [] {
                                  return alike(kShortestMatch, {{0, 0, kShortestMatch, true}});
                                }}),
    [](const ::testing::TestParamInfo<NamedCase>& named) { return named.param.name; });

// A new version made of stretches of the old, from anywhere in it, some
// with a byte changed here and there, and bytes of its own between them.
struct Piece {
  std::size_t new_begin;
  std::size_t old_begin;
  std::size_t length;
  bool changed;
};

TEST(MatchesTest, HoldWhateverTheVersions) {
  std::mt19937_64 dice(11);
  const auto below = [&dice](std::size_t n) { return static_cast<std::size_t>(dice() % n); };
  for (int round = 0; round < 12; ++round) {
    const Bytes old_bytes = random_bytes(dice, 0x40000 + below(0x40000));
    Bytes new_bytes;
    std::vector<Piece> pieces;
    while (new_bytes.size() < 0x80000) {
      if (below(3) == 0) {
        new_bytes = joined({new_bytes, random_bytes(dice, 1 + below(3000))});
        continue;
      }
      const std::size_t length = 1 + below(below(2) ? 200 : 20000);
      const std::size_t at = below(old_bytes.size() - length);
      Bytes piece = slice(old_bytes, at, length);
      // Changes far enough apart that a whole block of the index lies
      // between any two, and none at the ends, which would not pay.
      const bool changed = below(2) == 0;
      if (changed) {
        for (std::size_t i = 8 + below(64); i + 8 < length; i += 64 + below(100)) {
          piece[i] ^= std::byte{1};
        }
      }
      pieces.push_back({new_bytes.size(), at, length, changed});
      new_bytes = joined({new_bytes, piece});
    }
    const std::vector<Match> matches = matches_of(old_bytes, new_bytes);

    std::uint64_t end = 0;
    for (const Match& match : matches) {
      SCOPED_TRACE(::testing::PrintToString(match) + " of round " + std::to_string(round));
      EXPECT_GE(match.new_begin, end) << "in order and apart";
      EXPECT_GE(match.length, kShortestMatch);
      ASSERT_LE(match.new_end(), new_bytes.size());
      ASSERT_LE(match.old_end(), old_bytes.size());
      const auto new_at = new_bytes.begin() + static_cast<std::ptrdiff_t>(match.new_begin);
      const auto old_at = old_bytes.begin() + static_cast<std::ptrdiff_t>(match.old_begin);
      const auto equal = static_cast<std::uint64_t>(
          std::inner_product(new_at, new_at + static_cast<std::ptrdiff_t>(match.length), old_at,
                             std::ptrdiff_t{0}, std::plus<>(), std::equal_to<>()));
      EXPECT_EQ(match.exact, equal == match.length);
      EXPECT_GT(2 * equal, match.length) << "more equal bytes than differing ones";
      end = match.new_end();
    }
    // A piece whose equal bytes hold two blocks of the old version's index
    // in a row holds one whole: it is found, and copied from where it was,
    // but for a byte at either end that may match on another's account. A
    // changed piece of 300 bytes has two changes, with such a run between.
    for (const Piece& piece : pieces) {
      if (piece.length < (piece.changed ? 300 : 2 * 32 + 2)) continue;
      const std::size_t inner_begin = piece.new_begin + 1;
      const std::size_t inner_end = piece.new_begin + piece.length - 1;
      const auto covering = std::ranges::find_if(matches, [&](const Match& match) {
        return match.new_begin <= inner_begin && match.new_end() >= inner_end &&
               match.old_begin + piece.new_begin == piece.old_begin + match.new_begin;
      });
      EXPECT_NE(covering, matches.end())
          << "piece of " << piece.length << " bytes from " << piece.old_begin << " at "
          << piece.new_begin << " in round " << round;
    }
  }
}

TEST(MatchesTest, SaysWhichVersionFailed) {
  using testing::Call;
  using testing::Fault;
  std::mt19937_64 dice(12);
  const Bytes bytes = random_bytes(dice, 0x10000);
  // The old version is read first, whole, and then the new.
  const struct {
    int nth;
    Side side;
  } cases[] = {{1, Side::Old}, {2, Side::New}};
  for (const auto& c : cases) {
    testing::VersionsOnDisk versions;
    testing::FaultyFiles faulty(versions.disk, Fault{.call = Call::Read, .nth = c.nth});
    versions.open(faulty, bytes, bytes);
    CompareFailure failure;
    find_matches(
        faulty, versions.old_file, versions.new_file, [](std::uint64_t) {}, failure);
    EXPECT_EQ(failure.error, std::errc::io_error);
    EXPECT_EQ(failure.side, c.side);
  }
}

}  // namespace
}  // namespace quilbor::maker
