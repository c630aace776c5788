// Where two versions differ, found a piece and a word at a time, and the
// changes a script is made of, checked against a byte-by-byte reading of
// the same versions.
#include "maker/compare.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "faulty_files.h"
#include "io/disk.h"
#include "scratch.h"

namespace quilbor::maker {
namespace {

// Views the string's bytes without copying them.
std::span<const std::byte> bytes_of(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

std::string with_changes(std::string text, const std::vector<std::size_t>& positions) {
  // Flips every bit, so a changed byte always differs from 'a'. A position listed twice would flip
  // back.
  for (const std::size_t at : positions) text[at] = static_cast<char>(~text[at]);
  return text;
}

struct DifferenceCase {
  std::string name;
  std::size_t size;
  std::vector<std::size_t> changed;
  std::vector<ByteRange> found;
};

void PrintTo(const DifferenceCase& c, std::ostream* os) { *os << c.name; }

class FindDifferencesTest : public ::testing::TestWithParam<DifferenceCase> {};

// A range begins and ends at a byte that differs; one piece's differences
// are one range, and a range that meets the next piece's goes on into it.
TEST_P(FindDifferencesTest, NarrowsEachPieceToItsDifferences) {
  const std::string old_bytes(GetParam().size, 'a');
  const std::string new_bytes = with_changes(old_bytes, GetParam().changed);
  std::vector<ByteRange> found;
  // 1000 is the block's place in the file and is added to every position found.
  find_differences(bytes_of(old_bytes), bytes_of(new_bytes), 1000, found);
  EXPECT_EQ(found, GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, FindDifferencesTest,
    ::testing::Values(DifferenceCase{"Alike", 200, {}, {}},
                      DifferenceCase{"TheFirstByte", 200, {0}, {{1000, 1001}}},
                      DifferenceCase{"TheLastByteBehindTheLastWord", 203, {202}, {{1202, 1203}}},
                      DifferenceCase{"TheLastByteOfAWord", 64, {7}, {{1007, 1008}}},
                      DifferenceCase{"TwoInAPiece", 200, {65, 126}, {{1065, 1127}}},
                      DifferenceCase{"InTwoPieces", 200, {70, 130}, {{1070, 1071}, {1130, 1131}}},
                      DifferenceCase{"AcrossAPieceBoundary", 200, {63, 64}, {{1063, 1065}}},
                      DifferenceCase{"AShortBlock", 5, {1, 3}, {{1001, 1004}}}));

TEST(RunGathererTest, JoinsDifferencesCloserThanTheGap) {
  // Differences fewer than 100 bytes apart become one run. 20 to 119 is 99, so they join; 130 to
  // 230 is 100, so [10,130) is closed and returned.
  RunGatherer runs(100);
  EXPECT_EQ(runs.add({10, 20}), std::nullopt);
  EXPECT_EQ(runs.add({119, 130}), std::nullopt) << "99 bytes apart";
  EXPECT_EQ(runs.add({230, 231}), (ByteRange{10, 130})) << "100 bytes apart";
  // At 330 the gap from 231 is 99, so a later difference could still join. At 331 the run closes.
  EXPECT_EQ(runs.close_before(330), std::nullopt);
  EXPECT_EQ(runs.close_before(331), (ByteRange{230, 231}));
  // Nothing is open, so finish has nothing to give until another add.
  EXPECT_EQ(runs.finish(), std::nullopt);
  EXPECT_EQ(runs.add({400, 401}), std::nullopt);
  EXPECT_EQ(runs.finish(), (ByteRange{400, 401}));
}

// Two versions on disk, compared as a script's maker compares them.
class CompareFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string stem = testing::scratch_folder().string();
    old_path_ = stem + "-old";
    new_path_ = stem + "-new";
    data_path_ = stem + "-data";
  }
  void TearDown() override {
    for (const std::string& path : {old_path_, new_path_, data_path_}) {
      std::filesystem::remove(path);
    }
  }

  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string read(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  }

  // The new version's size as the data limit keeps over_limit from being reached.
  std::vector<Change> compare(io::Disk& disk, const std::string& old_bytes,
                              const std::string& new_bytes, CompareFailure& failure) {
    Compared compared = compare_within(disk, old_bytes, new_bytes, new_bytes.size(), failure);
    EXPECT_FALSE(compared.over_limit);
    return std::move(compared.changes);
  }

  Compared compare_within(io::Disk& disk, const std::string& old_bytes,
                          const std::string& new_bytes, std::uint64_t data_limit,
                          CompareFailure& failure) {
    write(old_path_, old_bytes);
    write(new_path_, new_bytes);
    std::error_code error;
    io::OpenFile old_file = disk.open(old_path_, io::FileAccessKind::Version, error);
    io::OpenFile new_file = disk.open(new_path_, io::FileAccessKind::Version, error);
    io::OpenFile data_file = disk.open(data_path_, io::FileAccessKind::MadeScript, error);
    EXPECT_FALSE(error) << error.message();
    OutputFile data(disk, data_file);
    // The callback adds up every byte read from both versions into bytes_read_.
    Compared compared = compare_files(
        disk, old_file, new_file, data, data_limit,
        [this](std::uint64_t bytes) { bytes_read_ += bytes; }, failure);
    // Buffered data is flushed only if comparing succeeded, and a flush failure is reported as the
    // compare's error.
    if (!failure.error) failure.error = data.flush();
    return compared;
  }

  std::uint64_t bytes_read_ = 0;

  std::string old_path_;
  std::string new_path_;
  std::string data_path_;
};

platform::Sha256Digest sha256(std::string_view bytes) {
  platform::Sha256 hash;
  hash.update(std::as_bytes(std::span(bytes.data(), bytes.size())));
  return hash.finish();
}

// The changes as a byte-by-byte reading finds them: differing bytes, and
// the bytes past the old end, fewer than 512 apart are one change.
std::vector<ByteRange> runs_by_bytes(const std::string& old_bytes, const std::string& new_bytes) {
  // Bytes past the old end count as differing. A run ending at byte 10 (end 11) takes a difference
  // at 522, since 511 < 512, but not one at 523.
  std::vector<ByteRange> runs;
  for (std::size_t at = 0; at < new_bytes.size(); ++at) {
    if (at < old_bytes.size() && old_bytes[at] == new_bytes[at]) continue;
    if (!runs.empty() && at - runs.back().end < 512) {
      runs.back().end = at + 1;
    } else {
      runs.push_back({at, at + 1});
    }
  }
  return runs;
}

// Versions of a few MiB, so that changes and gaps fall across the blocks in
// which they are read, and the new one often longer.
TEST_F(CompareFilesTest, FindsWhatAByteByByteReadingFinds) {
  // A fixed seed makes every round the same from one test run to the next.
  std::mt19937_64 dice(7);
  const auto below = [&dice](std::size_t n) { return static_cast<std::size_t>(dice() % n); };
  for (int round = 0; round < 24; ++round) {
    std::string old_bytes(0x100000 * (1 + below(3)) + below(1000), '\0');
    for (char& c : old_bytes) c = static_cast<char>(dice());
    // Every third round the new version grows by up to 2999 'g' bytes.
    std::string new_bytes = old_bytes + std::string(round % 3 == 0 ? below(3000) : 0, 'g');
    // Changes gathered around the block boundaries, each a few bytes long.
    for (std::size_t change = 0, count = below(12); change < count; ++change) {
      const std::size_t near = 0x100000 * (1 + below(3));
      // Each change lands within 1024 bytes of a MiB boundary, wrapped into the file by the
      // modulo. near is at least 0x100000, so subtracting 1024 cannot underflow.
      const std::size_t at = (near + below(2048) - 1024) % new_bytes.size();
      // Flips 1 to 8 bytes, stopping at the new version's end.
      for (std::size_t i = at; i < std::min(new_bytes.size(), at + 1 + below(8)); ++i) {
        new_bytes[i] = static_cast<char>(~new_bytes[i]);
      }
    }
    io::DiskFiles disk;
    CompareFailure failure;
    const std::vector<Change> changes = compare(disk, old_bytes, new_bytes, failure);
    ASSERT_FALSE(failure.error) << failure.error.message();
    const std::vector<ByteRange> expected = runs_by_bytes(old_bytes, new_bytes);
    ASSERT_EQ(changes.size(), expected.size()) << "round " << round;
    std::string data;
    for (std::size_t i = 0; i < changes.size(); ++i) {
      const Change& change = changes[i];
      const ByteRange range = expected[i];
      EXPECT_EQ(change.range, range) << "round " << round;
      // old_end is the change's end cut back to the old version's length.
      EXPECT_EQ(change.old_end, std::min<std::uint64_t>(range.end, old_bytes.size()));
      // Each change's new bytes follow the previous change's in the data file.
      EXPECT_EQ(change.data_offset, data.size());
      const auto begin = static_cast<std::size_t>(range.begin);
      const std::string new_run = new_bytes.substr(begin, static_cast<std::size_t>(range.length()));
      EXPECT_EQ(change.new_digest, sha256(new_run));
      EXPECT_EQ(change.old_digest,
                sha256(old_bytes.substr(begin, static_cast<std::size_t>(change.old_end) - begin)));
      data += new_run;
    }
    EXPECT_EQ(read(data_path_), data) << "round " << round;
    // Removes the three files, so the next round opens its data file anew.
    TearDown();
  }
}

// Versions that differ throughout are not read to their ends once their
// changes send more data than a script in place is worth.
TEST_F(CompareFilesTest, StopsOnceTheDataPassesItsLimit) {
  const std::string old_bytes(0x400000, 'a');
  const std::string new_bytes(0x400000, 'b');
  io::DiskFiles disk;
  CompareFailure failure;
  const Compared compared = compare_within(disk, old_bytes, new_bytes, 0x30000, failure);
  ASSERT_FALSE(failure.error) << failure.error.message();
  // Past the limit, no changes are returned even though the data file already holds more than the
  // limit.
  EXPECT_TRUE(compared.over_limit);
  EXPECT_TRUE(compared.changes.empty());
  EXPECT_GT(read(data_path_).size(), 0x30000U);
  // Fewer than 2 MiB were read over both 4 MiB versions, so comparing stopped early.
  EXPECT_LT(bytes_read_, 2 * 0x100000U);
}

TEST_F(CompareFilesTest, SaysWhichFileFailed) {
  using testing::Call;
  using testing::Fault;
  const std::string old_bytes(0x300000, 'a');
  const std::string new_bytes(0x300000, 'b');
  const struct {
    Fault fault;
    Side side;
    // The first two reads ask where each version's data lies.
  } cases[] = {{{.call = Call::Read, .nth = 3}, Side::Old},
               {{.call = Call::Read, .nth = 4}, Side::New},
               {{.call = Call::Write, .nth = 1}, Side::Data}};
  for (const auto& c : cases) {
    io::DiskFiles disk;
    testing::FaultyFiles faulty(disk, c.fault);
    CompareFailure failure;
    compare(faulty, old_bytes, new_bytes, failure);
    // Each injected fault comes back as io_error, tagged with the file it struck.
    EXPECT_EQ(failure.error, std::errc::io_error);
    EXPECT_EQ(failure.side, c.side);
    TearDown();
  }
}

}  // namespace
}  // namespace quilbor::maker
