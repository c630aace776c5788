// The order of a file's copies for a change in place, played on bytes in
// memory as a run plays the lines on the file: every plan must leave the
// new version, with no copy reading what an earlier line wrote over.
#include "maker/in_place.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

#include "versions_on_disk.h"

namespace quilbor::maker {

// As gtest prints them where a check fails.
void PrintTo(const Operation& operation, std::ostream* os) {
  // Each case returns, so only a kind outside these three falls through and prints nothing; a Copy
  // shows its match's index and whether it adds, which is how a failing trace tells two copies of
  // one match apart.
  switch (operation.kind) {
    case OperationKind::Copy:
      *os << "Copy " << operation.length << " from " << operation.source << " to "
          << operation.offset << " of match " << operation.match
          << (operation.adds ? ", adding" : "");
      return;
    case OperationKind::Data:
      *os << "Data " << operation.length << " at " << operation.offset;
      return;
    case OperationKind::SetLength:
      *os << "SetLength " << operation.length;
      return;
  }
}

namespace {

using testing::Bytes;
using testing::random_bytes;

// The largest 64-bit count, a parking room no plan can fill; the random test expects no byte sent
// whenever it is the room.
constexpr std::uint64_t kAnyRoom = std::numeric_limits<std::uint64_t>::max();

// Builds a Copy in the argument order the cases use (to, from, length, match index, adds); fields
// not named take their defaults.
Operation copy(std::uint64_t offset, std::uint64_t source, std::uint64_t length, std::size_t match,
               bool adds = false) {
  return {.kind = OperationKind::Copy,
          .offset = offset,
          .length = length,
          .source = source,
          .match = match,
          .adds = adds};
}
// Bytes to be sent: the player takes them from the new version at the same offset, so a Data needs
// no source.
Operation data(std::uint64_t offset, std::uint64_t length) {
  return {.kind = OperationKind::Data, .offset = offset, .length = length};
}
// Only the length is set, the new size the file is cut or grown to.
Operation set_length(std::uint64_t length) {
  return {.kind = OperationKind::SetLength, .length = length};
}

// Byte-wise difference modulo 256: the unsigned subtraction wraps and the cast keeps the low eight
// bits, so new 0x05 over old 0x10 gives 0xF5.
std::byte difference(std::byte new_byte, std::byte old_byte) {
  return static_cast<std::byte>(std::to_integer<unsigned>(new_byte) -
                                std::to_integer<unsigned>(old_byte));
}

// Undoes difference: 0x10 plus 0xF5 is 0x105, cut to 0x05, the new byte again.
std::byte sum(std::byte a, std::byte b) {
  return static_cast<std::byte>(std::to_integer<unsigned>(a) + std::to_integer<unsigned>(b));
}

// Plays the plan on the old bytes, as the lines would run on the file, and
// checks what it leaves and how it got there.
void expect_makes_new_version(const InPlacePlan& plan, std::span<const Match> matches,
                              const Bytes& old_bytes, const Bytes& new_bytes,
                              std::uint64_t parking_room) {
  // Offsets at or past this lie beyond both versions, which is where a copy parks old bytes.
  const std::uint64_t both_ends = std::max(old_bytes.size(), new_bytes.size());
  Bytes file = old_bytes;
  // The most the file ever grows to, held at the end against both ends plus the bytes parked.
  std::uint64_t longest = file.size();
  std::uint64_t data_bytes = 0;
  // Copies that reach each match's new place; a copy into parking is not counted, so a match
  // parked and then brought back counts once.
  std::vector<int> carried(matches.size(), 0);
  for (const Operation& operation : plan.operations) {
    SCOPED_TRACE(::testing::PrintToString(operation));
    const auto at = static_cast<std::size_t>(operation.offset);
    const auto length = static_cast<std::size_t>(operation.length);
    if (operation.kind == OperationKind::SetLength) {
      file.resize(length);
      longest = std::max<std::uint64_t>(longest, file.size());
      continue;
    }
    // The file grows first, so that a dry run sees no line grow it: each
    // writes within it.
    ASSERT_LE(at + length, file.size()) << "grows the file";
    // Stands for bytes sent over: they are counted so that the total can be checked against the
    // bytes no match covers.
    if (operation.kind == OperationKind::Data) {
      std::memcpy(file.data() + at, new_bytes.data() + at, length);
      data_bytes += length;
      continue;
    }
    const Match& match = matches[operation.match];
    ASSERT_EQ(operation.length, match.length);
    // The source is checked against the current length, so a copy may read from parking only after
    // a SetLength has grown the file over it.
    ASSERT_LE(operation.source + length, file.size()) << "reads past the end";
    // memmove, as a copy's ranges may overlap: copy(400, 464, 536) in ACutCutsLast reads 464..1000
    // while writing 400..936.
    std::memmove(file.data() + at, file.data() + operation.source, length);
    // A copy past both ends parks: it must take the match's bytes from their old place, untouched,
    // and add nothing, since the additions come when they are copied back.
    if (operation.offset >= both_ends) {
      EXPECT_EQ(operation.source, match.old_begin) << "parks old bytes";
      EXPECT_FALSE(operation.adds);
      continue;
    }
    // A copy inside the versions lands only at its match's new place, adds exactly when the match
    // is not exact, and may read from where it writes only when it adds, as copy(0, 0, 500, 0,
    // true) does.
    EXPECT_EQ(operation.offset, match.new_begin);
    EXPECT_EQ(operation.adds, !match.exact);
    EXPECT_TRUE(operation.adds || operation.source != operation.offset) << "moves nothing";
    ++carried[operation.match];
    if (!operation.adds) continue;
    // The copied bytes are the match's old ones, from their old place or parking, so adding the
    // old-to-new difference byte by byte leaves the new bytes.
    const auto new_at = static_cast<std::size_t>(match.new_begin);
    const auto old_at = static_cast<std::size_t>(match.old_begin);
    for (std::size_t i = 0; i < length; ++i) {
      file[at + i] = sum(file[at + i], difference(new_bytes[new_at + i], old_bytes[old_at + i]));
    }
  }
  EXPECT_TRUE(file == new_bytes) << "the plan leaves other bytes than the new version's";
  // With parking the file grows by no more than it parks: in ParkingGrownPastTheNewEnd the new end
  // is 700, 100 bytes are parked, and the plan grows to 800.
  EXPECT_LE(longest, both_ends + plan.bytes_parked);
  EXPECT_LE(plan.bytes_parked, parking_room);
  std::uint64_t matched = 0;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    matched += matches[i].length;
    // Zero copies are allowed: a match already in place, as in Identical, or one sent as data
    // instead has none.
    EXPECT_LE(carried[i], 1) << "match " << i << " copied twice";
  }
  // Data covers what no match does plus what was sent for matches: in HalvesSwappedSendOne matches
  // cover all 1000 bytes and 500 are sent, so data is 500.
  EXPECT_EQ(data_bytes, new_bytes.size() - matched + plan.bytes_sent);
}

// A case gives order_in_place's inputs, then the plan it must return, byte for byte.
struct NamedCase {
  std::string name;
  std::uint64_t old_size;
  std::uint64_t new_size;
  std::vector<Match> matches;
  std::uint64_t parking_room;
  std::vector<Operation> operations;
  std::uint64_t bytes_sent;
  std::uint64_t bytes_parked;
};

// Only the name, so a failing case is told by it and not by its vectors.
void PrintTo(const NamedCase& c, std::ostream* os) { *os << c.name; }

// The new bytes of a case: each match's from the old ones, with its last
// byte changed where it is not exact, and bytes of its own between.
Bytes new_version(const NamedCase& c, const Bytes& old_bytes, std::mt19937_64& dice) {
  // The whole new version starts random, so bytes no match writes over stay its own.
  Bytes new_bytes = random_bytes(dice, static_cast<std::size_t>(c.new_size));
  for (const Match& match : c.matches) {
    std::copy_n(old_bytes.begin() + static_cast<std::ptrdiff_t>(match.old_begin), match.length,
                new_bytes.begin() + static_cast<std::ptrdiff_t>(match.new_begin));
    // XOR with a nonzero byte always changes it, so the match is really not exact.
    if (!match.exact) new_bytes[static_cast<std::size_t>(match.new_end() - 1)] ^= std::byte{0x5a};
  }
  return new_bytes;
}

class NamedPlanTest : public ::testing::TestWithParam<NamedCase> {};

TEST_P(NamedPlanTest, OrdersTheLinesAsTheCaseNeeds) {
  const NamedCase& c = GetParam();
  // Checked twice: against the expected lines, then by playing them on bytes.
  const InPlacePlan plan = order_in_place(c.matches, c.old_size, c.new_size, c.parking_room);
  EXPECT_EQ(plan.operations, c.operations);
  EXPECT_EQ(plan.bytes_sent, c.bytes_sent);
  EXPECT_EQ(plan.bytes_parked, c.bytes_parked);
  // A fixed seed gives each case the same bytes on every run.
  std::mt19937_64 dice(1);
  const Bytes old_bytes = random_bytes(dice, static_cast<std::size_t>(c.old_size));
  expect_makes_new_version(plan, c.matches, old_bytes, new_version(c, old_bytes, dice),
                           c.parking_room);
}

// Fields run name, old size, new size, matches (new begin, old begin, length, exact), room, lines,
// bytes sent, bytes parked; in the swapped halves a room of 499 cannot hold a 500-byte half, so
// one is sent, while 500 lets it park past the end at 1000 and come back.
INSTANTIATE_TEST_SUITE_P(
    Plans, NamedPlanTest,
    ::testing::Values(
        NamedCase{"Identical", 1000, 1000, {{0, 0, 1000, true}}, 0, {}, 0, 0},
        NamedCase{"AnInsertionGrowsFirst",
                  1000,
                  1032,
                  {{0, 0, 400, true}, {432, 400, 600, true}},
                  0,
                  {set_length(1032), copy(432, 400, 600, 1), data(400, 32)},
                  0,
                  0},
        NamedCase{"ACutCutsLast",
                  1000,
                  936,
                  {{0, 0, 400, true}, {400, 464, 536, true}},
                  0,
                  {copy(400, 464, 536, 1), set_length(936)},
                  0,
                  0},
        NamedCase{"HalvesSwappedSendOne",
                  1000,
                  1000,
                  {{0, 500, 500, true}, {500, 0, 500, true}},
                  499,
                  {copy(0, 500, 500, 0), data(500, 500)},
                  500,
                  0},
        NamedCase{"HalvesSwappedParkOne",
                  1000,
                  1000,
                  {{0, 500, 500, true}, {500, 0, 500, true}},
                  500,
                  {set_length(1500), copy(1000, 0, 500, 1), copy(0, 500, 500, 0),
                   copy(500, 1000, 500, 1), set_length(1000)},
                  0,
                  500},
        NamedCase{"ACycleOfThreeSendsTheShortest",
                  600,
                  600,
                  {{0, 100, 200, true}, {200, 300, 300, true}, {500, 0, 100, true}},
                  0,
                  {copy(0, 100, 200, 0), copy(200, 300, 300, 1), data(500, 100)},
                  100,
                  0},
        NamedCase{"ACycleBrokenWhereItsShortestCopyIs",
                  600,
                  600,
                  {{0, 500, 100, true}, {100, 0, 300, true}, {400, 300, 200, true}},
                  0,
                  {copy(400, 300, 200, 2), copy(100, 0, 300, 1), data(0, 100)},
                  100,
                  0},
        NamedCase{"TheLargestParkedWhereTheRoomHoldsOne",
                  800,
                  800,
                  {{0, 100, 100, true},
                   {100, 0, 100, true},
                   {200, 500, 300, true},
                   {500, 200, 300, true}},
                  350,
                  {set_length(1100), copy(800, 200, 300, 3), copy(200, 500, 300, 2),
                   copy(0, 100, 100, 0), copy(500, 800, 300, 3), data(100, 100), set_length(800)},
                  100,
                  300},
        NamedCase{
            "ParkingGrownPastTheNewEnd",
            600,
            700,
            {{0, 100, 200, false}, {200, 300, 300, true}, {500, 0, 100, false}},
            kAnyRoom,
            {set_length(800), copy(700, 0, 100, 2), copy(0, 100, 200, 0, true),
             copy(200, 300, 300, 1), copy(500, 700, 100, 2, true), data(600, 100), set_length(700)},
            0,
            100},
        NamedCase{"AReaderBeforeTheCopyOverIt",
                  300,
                  300,
                  {{0, 100, 100, true}, {100, 200, 100, true}, {200, 200, 100, true}},
                  0,
                  {copy(0, 100, 100, 0), copy(100, 200, 100, 1)},
                  0,
                  0},
        NamedCase{"AReaderBeforeTheAdditionsOverIt",
                  1000,
                  1000,
                  {{0, 0, 500, false}, {500, 0, 500, true}},
                  0,
                  {copy(500, 0, 500, 1), copy(0, 0, 500, 0, true)},
                  0,
                  0},
        NamedCase{"AWholeCopyPastTheOldEnd",
                  1000,
                  2000,
                  {{0, 0, 1000, true}, {1000, 0, 1000, true}},
                  0,
                  {set_length(2000), copy(1000, 0, 1000, 1)},
                  0,
                  0},
        NamedCase{"NothingMatches", 100, 50, {}, 0, {data(0, 50), set_length(50)}, 0, 0},
        NamedCase{"NothingLeft", 100, 0, {}, 0, {set_length(0)}, 0, 0}),
    [](const ::testing::TestParamInfo<NamedCase>& named) { return named.param.name; });

// A new version of the old one's stretches and bytes of its own, in one of
// the shapes that edits give, with the matches it is made of.
enum class Shape {
  // Blocks of the old version in another order, some left out, some twice.
  Shuffled,
  // Blocks swapped with the next, or turned by one among three.
  SmallCycles,
  // The old version in order, with bytes put in and taken out.
  Shifted,
  // Stretches from anywhere in the old version, overlapping each other.
  Anywhere,
};

struct Generated {
  Bytes old_bytes;
  Bytes new_bytes;
  std::vector<Match> matches;
};

Generated generate(Shape shape, std::mt19937_64& dice) {
  // A number from 0 to n - 1; n must not be zero.
  const auto below = [&dice](std::size_t n) { return static_cast<std::size_t>(dice() % n); };
  Generated g;
  // Old versions of 1000 to 60999 bytes.
  g.old_bytes = random_bytes(dice, 1000 + below(60000));
  const std::size_t old_size = g.old_bytes.size();
  std::vector<std::pair<std::size_t, std::size_t>> blocks;
  for (std::size_t at = 0; at < old_size;) {
    // Consecutive blocks, each up to 300 or 5000 bytes by a coin, the last cut to what is left.
    const std::size_t length = std::min(old_size - at, 1 + below(below(2) ? 300 : 5000));
    blocks.emplace_back(at, length);
    at += length;
  }
  std::vector<std::pair<std::size_t, std::size_t>> stretches;
  switch (shape) {
    case Shape::Shuffled:
      std::ranges::shuffle(blocks, dice);
      for (const auto& block : blocks) {
        // A block is kept with odd 7 in 8 and given again with odd 1 in 8, so it appears zero, one
        // or two times.
        if (below(8) != 0) stretches.push_back(block);
        if (below(8) == 0) stretches.push_back(block);
      }
      break;
    case Shape::SmallCycles:
      // Groups of three; rotate turns blocks i, i+1, i+2 into i+1, i+2, i; fewer than three at the
      // end are left in place.
      for (std::size_t i = 0; i + 2 < blocks.size(); i += 3) {
        if (below(2) == 0) {
          std::rotate(blocks.begin() + static_cast<std::ptrdiff_t>(i),
                      blocks.begin() + static_cast<std::ptrdiff_t>(i + 1),
                      blocks.begin() + static_cast<std::ptrdiff_t>(i + 3));
        } else {
          std::swap(blocks[i], blocks[i + 1]);
        }
      }
      stretches = blocks;
      break;
    case Shape::Shifted:
      for (const auto& block : blocks) {
        // Three blocks in four kept, the rest cut out, the order unchanged.
        if (below(4) != 0) stretches.push_back(block);
      }
      break;
    case Shape::Anywhere:
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::size_t length = 1 + below(std::min<std::size_t>(old_size, 4000));
        // The start is at most old_size - length, so each stretch lies within the old version.
        stretches.emplace_back(below(old_size - length + 1), length);
      }
      break;
  }
  // Bytes of its own between stretches now and then, so that the new
  // version is longer or shorter than the old; a stretch copied with a few
  // differences now and then.
  for (const auto& [at, length] : stretches) {
    if (below(4) == 0) {
      const Bytes own = random_bytes(dice, 1 + below(400));
      g.new_bytes.insert(g.new_bytes.end(), own.begin(), own.end());
    }
    const bool exact = below(3) != 0;
    // The match's new begin is taken before its bytes are appended, so it is where they land.
    g.matches.push_back({g.new_bytes.size(), at, length, exact});
    g.new_bytes.insert(g.new_bytes.end(), g.old_bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       g.old_bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    if (!exact) {
      const auto begin = static_cast<std::size_t>(g.matches.back().new_begin);
      // Changes start below byte 50 and come every 1 to 100 bytes, each by a nonzero XOR; a
      // stretch no longer than its start keeps its bytes though marked not exact.
      for (std::size_t i = below(50); i < length; i += 1 + below(100)) {
        g.new_bytes[begin + i] ^= static_cast<std::byte>(1 + below(255));
      }
    }
  }
  if (below(3) == 0) {
    // Own bytes at the end, up to the old size, maybe none.
    const Bytes own = random_bytes(dice, below(old_size));
    g.new_bytes.insert(g.new_bytes.end(), own.begin(), own.end());
  }
  return g;
}

TEST(InPlaceTest, EveryPlanMakesTheNewVersion) {
  std::mt19937_64 dice(3);
  for (int round = 0; round < 400; ++round) {
    // The four shapes in turn, a hundred rounds each.
    const auto shape = static_cast<Shape>(round % 4);
    const Generated g = generate(shape, dice);
    // No room, any room, and a room below the old size; the max keeps the modulo off zero.
    const std::uint64_t rooms[] = {0, kAnyRoom,
                                   dice() % std::max<std::size_t>(g.old_bytes.size(), 1)};
    for (const std::uint64_t room : rooms) {
      SCOPED_TRACE("round " + std::to_string(round) + ", room " + std::to_string(room));
      const InPlacePlan plan =
          order_in_place(g.matches, g.old_bytes.size(), g.new_bytes.size(), room);
      expect_makes_new_version(plan, g.matches, g.old_bytes, g.new_bytes, room);
      // With room for anything, every cycle is broken by parking, never by sending.
      if (room == kAnyRoom) {
        EXPECT_EQ(plan.bytes_sent, 0);
      }
      // Stops at the first failing round, as one bad plan would fail in many more.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Blocks of one length in another order: their copies wait on each other
// in the cycles of the order, each broken by one block and no more.
TEST(InPlaceTest, SendsOneBlockForEachCycleOfAnOrder) {
  std::mt19937_64 dice(4);
  constexpr std::size_t kBlock = 64;
  // 40000 blocks give long cycles and many of them.
  for (const std::size_t blocks : {2u, 3u, 10u, 40000u}) {
    std::vector<std::size_t> order(blocks);
    for (std::size_t i = 0; i < blocks; ++i) order[i] = i;
    std::ranges::shuffle(order, dice);
    std::vector<Match> matches;
    for (std::size_t i = 0; i < blocks; ++i) {
      // Match i puts old block order[i] at new block i, so order is the permutation whose cycles
      // are counted.
      matches.push_back({i * kBlock, order[i] * kBlock, kBlock, true});
    }
    std::size_t cycles = 0;
    std::vector<bool> seen(blocks, false);
    for (std::size_t i = 0; i < blocks; ++i) {
      // A block already in place needs no copy and breaks no cycle: for order {1, 2, 0, 3}, 0 to 1
      // to 2 to 0 is one cycle and 3 is skipped.
      if (seen[i] || order[i] == i) continue;
      ++cycles;
      for (std::size_t j = i; !seen[j]; j = order[j]) seen[j] = true;
    }
    const Bytes old_bytes = random_bytes(dice, blocks * kBlock);
    Bytes new_bytes;
    for (const std::size_t from : order) {
      new_bytes.insert(new_bytes.end(),
                       old_bytes.begin() + static_cast<std::ptrdiff_t>(from * kBlock),
                       old_bytes.begin() + static_cast<std::ptrdiff_t>((from + 1) * kBlock));
    }
    for (const std::uint64_t room : {std::uint64_t{0}, kAnyRoom}) {
      SCOPED_TRACE(std::to_string(blocks) + " blocks, room " + std::to_string(room));
      const InPlacePlan plan = order_in_place(matches, old_bytes.size(), new_bytes.size(), room);
      // Each cycle costs one 64-byte block, sent with no room and parked with any room.
      EXPECT_EQ(plan.bytes_sent + plan.bytes_parked, cycles * kBlock);
      expect_makes_new_version(plan, matches, old_bytes, new_bytes, room);
    }
  }
}

// The matches as the maker finds them on disk, ordered and played.
TEST(InPlaceTest, MatchedVersionsMadeInPlace) {
  std::mt19937_64 dice(5);
  for (int round = 0; round < 8; ++round) {
    const auto shape = static_cast<Shape>(round % 4);
    Generated g = generate(shape, dice);
    testing::VersionsOnDisk versions;
    versions.open(g.old_bytes, g.new_bytes);
    CompareFailure failure;
    // The matches come from find_matches on the files, not from the generator, and the progress
    // callback is ignored.
    const std::vector<Match> matches = find_matches(
        versions.disk, versions.old_file, versions.new_file, [](std::uint64_t) {}, failure);
    ASSERT_FALSE(failure.error) << failure.error.message();
    // Versions built from the old one's stretches are expected to share at least one.
    EXPECT_FALSE(matches.empty());
    for (const std::uint64_t room : {std::uint64_t{0}, kAnyRoom}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", room " + std::to_string(room));
      const InPlacePlan plan =
          order_in_place(matches, g.old_bytes.size(), g.new_bytes.size(), room);
      expect_makes_new_version(plan, matches, g.old_bytes, g.new_bytes, room);
    }
  }
}

}  // namespace
}  // namespace quilbor::maker
