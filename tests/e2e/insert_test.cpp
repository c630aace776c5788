// Insert: the copy from an external file into a container, its counts, its
// chunks and its failures.
#include <filesystem>
#include <fstream>
#include <string>

#include "harness.h"

namespace quilbor::e2e {
namespace {

// 16 MiB, the most one "Insert chunk" line covers: a copy of n bytes prints one line for each
// started chunk, so kChunk + 1 bytes prints chunks 0 and 1.
constexpr std::size_t kChunk = 0x1000000;
constexpr std::string_view kInserted = "c.bin - e.bin - Inserted\n";
// The progress of any copy of 1 to kChunk bytes; a copy of zero bytes prints no chunk line.
constexpr std::string_view kChunk0 = "Insert chunk 0\r\n";

// The console of one successful Insert line: its chunk lines, then the closing line.
std::string copied(std::string_view lines) { return std::string(lines).append(kInserted); }

using InsertTest = ScratchTest;

TEST_F(InsertTest, OverwritesTheContainerInPlace) {
  const std::string container = pattern(64, 1);
  const std::string external = pattern(32, 2);
  write_file("c.bin", container);
  write_file("e.bin", external);
  // The numbers are hex: bytes 4 to 0x13 of e.bin replace bytes 8 to 0x17 of c.bin, hence the tail
  // from 24.
  expect_run(run_script({"Insert c.bin e.bin 8 10 4"}), 0, copied(kChunk0));
  EXPECT_EQ(read_file("c.bin"),
            container.substr(0, 8) + external.substr(4, 16) + container.substr(24));
}

// count is the expected number of bytes copied: the smaller of the size and what e.bin holds past
// the external offset.
struct CountCase {
  std::string numbers;  // offset, size and external offset, as a line gives them
  std::size_t external_start;
  std::size_t count;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.numbers; }

class InsertCountTest : public InsertTest, public ::testing::WithParamInterface<CountCase> {};

// "0 21" asks one byte more than the 0x20-byte file holds and gets 0x20. "0 FFFFFFFF 20" starts
// exactly at the end: zero bytes and no chunk line, yet success.
TEST_P(InsertCountTest, CopiesTheSmallerOfSizeAndWhatTheExternalFileHolds) {
  const std::string container = pattern(0x40, 3);
  const std::string external = pattern(0x20, 4);
  write_file("c.bin", container);
  write_file("e.bin", external);
  const CountCase& c = GetParam();
  expect_run(run_script({"Insert c.bin e.bin " + c.numbers}), 0,
             copied(c.count > 0 ? kChunk0 : ""));
  EXPECT_EQ(read_file("c.bin"),
            external.substr(c.external_start, c.count) + container.substr(c.count));
}

INSTANTIATE_TEST_SUITE_P(Counts, InsertCountTest,
                         ::testing::Values(CountCase{"0 FFFFFFFF", 0, 0x20},
                                           CountCase{"0 FFFFFFFF 4", 4, 0x1C},
                                           CountCase{"0 21", 0, 0x20}, CountCase{"0 20", 0, 0x20},
                                           CountCase{"0 1C 4", 4, 0x1C}, CountCase{"0 5 4", 4, 5},
                                           CountCase{"0 0", 0, 0},
                                           CountCase{"0 FFFFFFFF 20", 0x20, 0}));

// An empty external file still ends with the closing line and status 0.
TEST_F(InsertTest, AnEmptyExternalFileCopiesNothingAndSucceeds) {
  write_file("c.bin", "....");
  write_file("e.bin", "");
  expect_run(run_script({"Insert c.bin e.bin 0 FFFFFFFF"}), 0, copied(""));
  EXPECT_EQ(read_file("c.bin"), "....");
}

// An offset of 4 in a 3-byte file is refused, unlike an offset equal to the end; the read-only
// container keeps its bytes and its 0444 mode.
TEST_F(InsertTest, AnExternalOffsetPastTheEndTouchesNothing) {
  write_file("c.bin", "....");
  write_file("e.bin", "xyz");
  make_read_only("c.bin");
  expect_run(run_script({"Insert c.bin e.bin 0 1 4"}), 1, "",
             {diagnostic(1, "e.bin", "external offset 0x4 lies past its end at 0x3")});
  EXPECT_EQ(read_file("c.bin"), "....");
  EXPECT_EQ(mode_of("c.bin"), 0444u);
}

// Offset 5 in a 2-byte container: bytes 2 to 4 become zeros, and the file ends 8 bytes long.
TEST_F(InsertTest, WritingPastTheContainersEndGrowsIt) {
  write_file("c.bin", "..");
  write_file("e.bin", "xyz");
  expect_run(run_script({"Insert c.bin e.bin 5 FFFFFFFF"}), 0, copied(kChunk0));
  EXPECT_EQ(read_file("c.bin"), std::string("..\0\0\0xyz", 8));
}

struct ChunkCase {
  std::size_t count;
  std::string progress;
};

void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.count << " bytes"; }

class InsertChunkTest : public InsertTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(InsertChunkTest, CopiesInChunksOfAtMost16MiB) {
  const std::string external = pattern(GetParam().count, 5);
  write_file("c.bin", "head");
  write_file("e.bin", external);
  expect_run(run_script({"Insert c.bin e.bin 4 FFFFFFFF"}), 0, copied(GetParam().progress));
  EXPECT_TRUE(read_file("c.bin") == "head" + external);
}

// One byte under, at and over a chunk; 2 * kChunk + 8 needs a third chunk.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, InsertChunkTest,
    ::testing::Values(ChunkCase{kChunk - 1, "Insert chunk 0\r\n"},
                      ChunkCase{kChunk, "Insert chunk 0\r\n"},
                      ChunkCase{kChunk + 1, "Insert chunk 0\r\nInsert chunk 1\r\n"},
                      ChunkCase{2 * kChunk + 8,
                                "Insert chunk 0\r\nInsert chunk 1\r\nInsert chunk 2\r\n"}));

// 0x80000001 bytes are 128 full chunks and one byte, so chunks 0 to 128. Writing into /dev/null
// stores nothing, and the test is skipped where device files are missing.
TEST_F(InsertTest, CopiesOf2GiBAndMoreAreMadeInFull) {
  if (!target().device_files) GTEST_SKIP() << "/dev/null";
  constexpr std::uint64_t kLength = 0x80000001;
  write_sparse("e.bin", kLength, 0, "");
  std::string progress;
  for (int chunk = 0; chunk <= 128; ++chunk) {
    progress += "Insert chunk " + std::to_string(chunk) + "\r\n";
  }
  expect_run(run_script({"Insert /dev/null e.bin 0 FFFFFFFF"}), 0,
             progress + "/dev/null - e.bin - Inserted\n");
}

// e.bin is 0x100000010 bytes, past 4 GiB. The data at 0xFFFFFFF0 crosses the 4 GiB mark, and its
// first 0x10 bytes are also put at 0x100. Had the length been cut to 32 bits, it would read 0x10
// and make offset 0xFFFFFFF0 lie past the end.
TEST_F(InsertTest, ExternalFilesPast4GiBAreMeasuredInFull) {
  const std::string data = pattern(0x20, 7);
  write_sparse("e.bin", 0x100000010, 0xFFFFFFF0, data);
  std::fstream(path("e.bin"), std::ios::binary | std::ios::in | std::ios::out)
      .seekp(0x100)
      .write(data.data(), 0x10);
  write_file("c.bin", "");
  // The first line copies 0x10 bytes from 0x100 to c.bin's start. The second copies from
  // 0xFFFFFFF0 to the end: 0x20 bytes at 0x10.
  expect_run(run_script({"Insert c.bin e.bin 0 10 100", "Insert c.bin e.bin 10 FFFFFFFF FFFFFFF0"}),
             0, copied(kChunk0) + copied(kChunk0));
  EXPECT_EQ(read_file("c.bin"), data.substr(0, 0x10) + data);
}

}  // namespace
}  // namespace quilbor::e2e
