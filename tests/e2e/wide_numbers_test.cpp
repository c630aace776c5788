// Numbers of 64 bits: every command at offsets and sizes past 4 GiB, on
// sparse files that cost no disk, and ranges whose end 64 bits cannot count.
#include <filesystem>
#include <string>

#include "harness.h"

namespace quilbor::e2e {
namespace {

// 5.5 GiB, with its bytes of interest past 4 GiB.
constexpr std::uint64_t kContainerSize = 0x160000000;
// Offset 5 GiB, past the 4 GiB that 32 bits can count, where container_bytes_ are written inside
// c.bin.
constexpr std::uint64_t kAt = 0x140000000;
// 5 GiB.
constexpr std::uint64_t kExternalSize = 0x140000000;
// Offset 4.75 GiB, where external_bytes_ are written inside e.bin.
constexpr std::uint64_t kFrom = 0x130000000;

class WideNumbersTest : public ScratchTest {
 protected:
  // SetUp gives each test fresh sparse files. Outside the written bytes they read as zeros.
  void SetUp() override {
    write_sparse("c.bin", kContainerSize, kAt, container_bytes_);
    write_sparse("e.bin", kExternalSize, kFrom, external_bytes_);
  }

  // Two 0x40-byte patterns made with different second arguments, so a byte taken from the wrong
  // file or offset shows.
  const std::string container_bytes_ = pattern(0x40, 1);
  const std::string external_bytes_ = pattern(0x40, 2);
};

TEST_F(WideNumbersTest, InsertReadsAndWritesPast4GiB) {
  // Insert copies 0x10 bytes from kFrom in e.bin to kAt + 8 in c.bin. All numbers in a line are
  // hexadecimal without "0x".
  expect_run(run_script({"Insert c.bin e.bin 140000008 10 130000000"}), 0,
             "Insert chunk 0\r\nc.bin - e.bin - Inserted\n");
  // Insert overwrites in place and shifts nothing: bytes 0 to 7 and from 0x18 on keep the
  // container's pattern.
  EXPECT_EQ(read_range("c.bin", kAt, 0x20), container_bytes_.substr(0, 8) +
                                                external_bytes_.substr(0, 0x10) +
                                                container_bytes_.substr(0x18, 8));
}

TEST_F(WideNumbersTest, InsertClearWipesASlotPast4GiB) {
  // The external file's last 8 bytes into a slot of 0x20.
  write_sparse("e.bin", kExternalSize, kExternalSize - 8, external_bytes_.substr(0, 8));
  // The source starts 8 bytes before e.bin's end, so only 8 bytes fill the 0x20-byte slot at kAt +
  // 0x10. The slot's other 0x18 bytes are cleared to zeros, which is why a Clear chunk is
  // announced before the Insert chunk.
  expect_run(run_script({"InsertClear c.bin e.bin 140000010 20 13FFFFFF8"}), 0,
             "Clear chunk 0\r\nInsert chunk 0\r\nc.bin - e.bin - Inserted\n");
  EXPECT_EQ(read_range("c.bin", kAt, 0x40),
            container_bytes_.substr(0, 0x10) + external_bytes_.substr(0, 8) +
                std::string(0x18, '\0') + container_bytes_.substr(0x30));
}

TEST_F(WideNumbersTest, ClearFillsToTheEndOfAContainerPast4GiB) {
  // 0x15FFFFFF0 is kContainerSize - 0x10, and the all-ones size means "to the end". Only the last
  // 0x10 bytes become 'A'.
  expect_run(run_script({"Clear c.bin 41 15FFFFFF0 FFFFFFFFFFFFFFFF"}), 0, "Cleared\r\n");
  EXPECT_EQ(read_range("c.bin", kContainerSize - 0x20, 0x20),
            std::string(0x10, '\0') + std::string(0x10, 'A'));
  // Clearing to the end does not lengthen the container.
  EXPECT_EQ(std::filesystem::file_size(path("c.bin")), kContainerSize);
}

TEST_F(WideNumbersTest, StoopidPatchMapsAnExternalFilePast4GiB) {
  // Copies 8 bytes from kFrom + 4 in e.bin to kAt + 0x20 in c.bin, printing nothing.
  expect_run(run_script({"StoopidPatch c.bin e.bin 140000020 8 130000004"}), 0, "");
  EXPECT_EQ(read_range("c.bin", kAt + 0x20, 8), external_bytes_.substr(4, 8));
}

TEST_F(WideNumbersTest, RipDataExtractsPast4GiB) {
  // Extracts 0x30 bytes from kAt + 4 into out.bin.
  expect_run(run_script({"RIPDATA c.bin out.bin 140000004 30"}), 0, "RIPPED\r\n");
  EXPECT_EQ(read_file("out.bin"), container_bytes_.substr(4, 0x30));
}

TEST_F(WideNumbersTest, RawPicturesGoOutAndBackPast4GiB) {
  write_file("InsRip/pic-0.raw", "ABCDEFGH");
  write_file("InsRip/pic-1.raw", "IJ");
  // Level 0 is cut at the container's end; level 1, past it, is zeros.
  expect_run(run_script({"RIPRAWPIC c.bin pic 15FFFFFF8 20", "INSRAWPIC c.bin pic 140000000 8"}), 0,
             "RIPPED\r\nINSERTED\r\nMIPMAP INSERTED\r\n");
  EXPECT_EQ(read_file("RipDir/pic-0.raw"), std::string(8, '\0'));
  EXPECT_EQ(read_file("RipDir/pic-1.raw"), std::string(2, '\0'));
  EXPECT_EQ(read_range("c.bin", kAt, 0x10), "ABCDEFGHIJ" + container_bytes_.substr(10, 6));
}

// A file's offsets are signed 64-bit numbers: no byte lies past 2^63 - 1.
TEST_F(WideNumbersTest, RangesPastTheLargestOffsetAreTurnedAway) {
  // Small files replace the sparse ones, so every range here ends past them.
  write_file("c.bin", "0123");
  write_file("e.bin", "abcdef");
  const std::string largest = " end past the largest offset a file can have, 0x7FFFFFFFFFFFFFFF";
  expect_run(
      run_script({"Insert c.bin e.bin FFFFFFFFFFFFFFFF 2", "InsertClear c.bin e.bin -10 20",
                  "StoopidPatch c.bin e.bin FFFFFFFFFFFFFFFC 4 0",
                  "StoopidPatch c.bin e.bin 0 FFFFFFFFFFFFFFFF 2",
                  "Insert c.bin e.bin 8000000000000000 1", "Insert c.bin e.bin 7FFFFFFFFFFFFFFF 1",
                  "InsertClear c.bin e.bin 7FFFFFFFFFFFFFF0 20",
                  "StoopidPatch c.bin e.bin 7FFFFFFFFFFFFFFE 4 0",
                  "Insert c.bin e.bin 7FFFFFFFFFFFFFFF 0"}),
      1, "c.bin - e.bin - Inserted\n",
      {diagnostic(1, "c.bin", "offset 0xFFFFFFFFFFFFFFFF and size 0x2 end past what 64 bits count"),
       diagnostic(2, "c.bin",
                  "offset 0xFFFFFFFFFFFFFFF0 and size 0x20 end past what 64 bits count"),
       diagnostic(3, "c.bin", "offset 0xFFFFFFFFFFFFFFFC and size 0x4 end past what 64 bits count"),
       diagnostic(4, "e.bin",
                  "external offset 0x2 and size 0xFFFFFFFFFFFFFFFF run past its end at "
                  "0x6"),
       diagnostic(5, "c.bin", "offset 0x8000000000000000 and size 0x1" + largest),
       diagnostic(6, "c.bin", "offset 0x7FFFFFFFFFFFFFFF and size 0x1" + largest),
       diagnostic(7, "c.bin", "offset 0x7FFFFFFFFFFFFFF0 and size 0x20" + largest),
       diagnostic(8, "c.bin", "offset 0x7FFFFFFFFFFFFFFE and size 0x4" + largest)});
  // Even the accepted zero-size Insert leaves c.bin at its four bytes.
  EXPECT_EQ(read_file("c.bin"), "0123");
}

}  // namespace
}  // namespace quilbor::e2e
