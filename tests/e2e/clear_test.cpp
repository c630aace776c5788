// Clear: one byte value over a range, cut at the container's end.
#include <filesystem>
#include <fstream>
#include <string>

#include "harness.h"

namespace quilbor::e2e {
namespace {

using ClearTest = ScratchTest;

// One case of a single Clear line run on a fresh "0123456789" container.
struct FillCase {
  std::string line;
  std::string result;  // the container "0123456789" afterwards
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.line; }

class ClearFillTest : public ClearTest, public ::testing::WithParamInterface<FillCase> {};

// Each case expects status 0 and exactly one "Cleared" line, so none of these lines may fail.
TEST_P(ClearFillTest, FillsTheRangeItHoldsWithTheLow8BitsOfTheFillWord) {
  write_file("c.bin", "0123456789");
  expect_run(run_script({GetParam().line}), 0, "Cleared\r\n");
  EXPECT_EQ(read_file("c.bin"), GetParam().result);
}

// The third word is the fill value in hexadecimal, and only its low byte is written: 41 fills with
// A, 1FF with 0xFF and 100 with 0. "clearall" runs as Clear because a keyword matches by its
// prefix. In "41zz 1 1" the first scan takes 41zz as a word and 1, 1 as offset and size; Clear's
// own scan reads 41 and stops at zz, so offset and size keep the first scan's 1 and 1. An offset
// of A, equal to the length, clears nothing yet still succeeds.
INSTANTIATE_TEST_SUITE_P(Fills, ClearFillTest,
                         ::testing::Values(FillCase{"Clear c.bin 41 2 3", "01AAA56789"},
                                           FillCase{"clearall c.bin 0x62 0 1", "b123456789"},
                                           FillCase{"Clear c.bin 1FF 2 1",
                                                    "01\xFF"
                                                    "3456789"},
                                           FillCase{"Clear c.bin 100 2 1", std::string("01\0"
                                                                                       "3456789",
                                                                                       10)},
                                           FillCase{"Clear c.bin 0 2 1", std::string("01\0"
                                                                                     "3456789",
                                                                                     10)},
                                           // A sixth number is ignored.
                                           FillCase{"Clear c.bin 41 2 1 5", "01A3456789"},
                                           // The size rule: less than, exactly and more than what
                                           // lies behind the offset; the length never changes.
                                           FillCase{"Clear c.bin 41 7 2", "0123456AA9"},
                                           FillCase{"Clear c.bin 41 7 3", "0123456AAA"},
                                           FillCase{"Clear c.bin 41 7 7FFFFFFF", "0123456AAA"},
                                           FillCase{"Clear c.bin 41 A 5", "0123456789"},
                                           FillCase{"Clear c.bin 41 2 0", "0123456789"},
                                           // Words run together as the scan reads them.
                                           FillCase{"Clear c.bin 41zz 1 1", "0A23456789"}));

// Each line writes its own fill byte: 61 puts a over bytes 0 to 3, then 62 puts b over bytes 2 to
// 5.
TEST_F(ClearTest, TwoLinesFillEachWithItsOwnByte) {
  write_file("c.bin", "0123456789");
  expect_run(run_script({"Clear c.bin 61 0 4", "Clear c.bin 62 2 4"}), 0, "Cleared\r\nCleared\r\n");
  EXPECT_EQ(read_file("c.bin"), "aabbbb6789");
}

TEST_F(ClearTest, SizesPastTheEndAreCutThereAndOffsetsPastItTurnedAway) {
  write_file("c.bin", "0123456789");
  expect_run(run_script({"Clear c.bin 41 2 80000000", "Clear c.bin 42 8 FFFFFFFFFFFFFFFF",
                         "Clear c.bin 41 B 1", "Clear c.bin 41 FFFFFFFFFFFFFFFF 1"}),
             1, "Cleared\r\nCleared\r\n",
             {diagnostic(3, "c.bin", "offset 0xB lies past its end at 0xA"),
              diagnostic(4, "c.bin", "offset 0xFFFFFFFFFFFFFFFF lies past its end at 0xA")});
  EXPECT_EQ(read_file("c.bin"), "01AAAAAABB");
}

// Neither line changes the file or prints Cleared: zz is no number, and seventeen digits do not
// fit in 64 bits.
TEST_F(ClearTest, AFillWordThatIsNoNumberRefusesItsLine) {
  write_file("c.bin", "0123456789");
  expect_run(run_script({"Clear c.bin zz 0 1", "Clear c.bin 10000000000000000 0 1"}), 1, "",
             {diagnostic(1, "zz", "not a hexadecimal number"),
              diagnostic(2, "10000000000000000", "hexadecimal number wider than 64 bits")});
  EXPECT_EQ(read_file("c.bin"), "0123456789");
}

TEST_F(ClearTest, LongRangesAreFilledInFull) {
  // More than two chunks of the fill buffer, with any byte and with zeros.
  constexpr std::size_t kLength = 0x2100001;
  // Offset 1 with size kLength leaves only the pattern's first and last bytes; 5A is Z.
  // EXPECT_TRUE compares the two strings of about 34.6 million bytes without printing them on
  // failure.
  const std::string container = pattern(kLength + 2, 5);
  write_file("c.bin", container);
  expect_run(run_script({"Clear c.bin 5A 1 2100001"}), 0, "Cleared\r\n");
  EXPECT_TRUE(read_file("c.bin") ==
              container.front() + std::string(kLength, 'Z') + container.back());
  expect_run(run_script({"Clear c.bin 0 1 2100001"}), 0, "Cleared\r\n");
  EXPECT_TRUE(read_file("c.bin") ==
              container.front() + std::string(kLength, '\0') + container.back());
}

TEST_F(ClearTest, ContainersPast4GiBAreMeasuredInFull) {
  // The low 32 bits of this size are 0x10: an offset of 0x100 is inside.
  write_sparse("c.bin", 0x100000010, 0x100, "0123");
  // Taken as its low 32 bits alone, the length would be 0x10 and offset 0x101 would lie past the
  // end; here the line succeeds and the length stays the same.
  expect_run(run_script({"Clear c.bin 41 101 2"}), 0, "Cleared\r\n");
  std::ifstream stream(path("c.bin"), std::ios::binary);
  std::string bytes(4, '\0');
  stream.seekg(0x100).read(bytes.data(), 4);
  EXPECT_EQ(bytes, "0AA3");
  EXPECT_EQ(std::filesystem::file_size(path("c.bin")), 0x100000010u);
}

}  // namespace
}  // namespace quilbor::e2e
