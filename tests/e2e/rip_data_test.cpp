// RIPDATA: one range of a container, cut at its end, into a file of its own.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "harness.h"

namespace quilbor::e2e {
namespace {

using RipDataTest = ScratchTest;

// One RIPDATA range and the output expected from the 10-byte container "0123456789".
struct RangeCase {
  std::string numbers;  // offset and size, as a line gives them
  std::string output;   // from the container "0123456789"
};

// Names each instance by its numbers, so a failure shows which range it ripped.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.numbers; }

class RipDataRangeTest : public RipDataTest, public ::testing::WithParamInterface<RangeCase> {};

// The older output is longer than any range here, so comparing whole files shows the output is
// truncated, not overlaid.
TEST_P(RipDataRangeTest, WritesTheRangeTheContainerHolds) {
  write_file("c.bin", "0123456789");
  write_file("out.bin", "an older and longer output");
  expect_run(run_script({"RIPDATA c.bin out.bin " + GetParam().numbers}), 0, "RIPPED\r\n");
  EXPECT_EQ(read_file("out.bin"), GetParam().output);
  EXPECT_EQ(read_file("c.bin"), "0123456789");
}

// A range is cut at the container's end: "7 7FFFFFFF" keeps "789". "5 -1" reads -1 as a size past
// any end and keeps everything from 5. "A 5" starts exactly at the end and gives an empty output,
// while offset B is refused below.
INSTANTIATE_TEST_SUITE_P(Ranges, RipDataRangeTest,
                         ::testing::Values(RangeCase{"2 3", "234"}, RangeCase{"0 A", "0123456789"},
                                           RangeCase{"7 3", "789"}, RangeCase{"7 7FFFFFFF", "789"},
                                           // Sizes of 2 GiB and more are cut like any other.
                                           RangeCase{"7 80000000", "789"},
                                           RangeCase{"6 FFFFFFFFFFFFFFFF", "6789"},
                                           RangeCase{"5 -1", "56789"}, RangeCase{"2 0", ""},
                                           RangeCase{"A 5", ""}));

// Neither the offset one past the end nor the largest 64-bit offset creates an output file.
TEST_F(RipDataTest, AnOffsetPastTheEndIsTurnedAwayWithoutAnOutput) {
  write_file("c.bin", "0123456789");
  expect_run(run_script({"RIPDATA c.bin out.bin B 1", "RIPDATA c.bin out.bin FFFFFFFFFFFFFFFF 1"}),
             1, "",
             {diagnostic(1, "c.bin", "offset 0xB lies past its end at 0xA"),
              diagnostic(2, "c.bin", "offset 0xFFFFFFFFFFFFFFFF lies past its end at 0xA")});
  EXPECT_FALSE(std::filesystem::exists(path("out.bin")));
}

// Each failing line is independent: a missing folder gives no-such-file, an output that is a
// folder gives is-a-directory, and the third line still rips and prints the one RIPPED.
TEST_F(RipDataTest, AnOutputThatCannotBeMadeIsReportedWithoutRipped) {
  write_file("c.bin", "0123456789");
  std::filesystem::create_directory(path("folder"));
  expect_run(run_script({"RIPDATA c.bin no^folder/out.bin 0 1", "RIPDATA c.bin folder 0 1",
                         "RIPDATA c.bin out.bin 0 1"}),
             1, "RIPPED\r\n",
             {diagnostic(1, "no folder/out.bin", reason(std::errc::no_such_file_or_directory)),
              diagnostic(2, "folder", reason(std::errc::is_a_directory))});
  EXPECT_EQ(read_file("out.bin"), "0");
}

// A caret becomes a space in the container's path and in the output's path alike.
TEST_F(RipDataTest, CaretsInBothPathsAreSpaces) {
  write_file("my c.bin", "0123456789");
  expect_run(run_script({"RIPDATA my^c.bin my^out.bin 1 2"}), 0, "RIPPED\r\n");
  EXPECT_EQ(read_file("my out.bin"), "12");
}

// The second line truncates out.bin to its own two bytes, 8 and 9, cut at the end.
TEST_F(RipDataTest, TheLaterOfTwoLinesWithOneOutputWins) {
  write_file("c.bin", "0123456789");
  expect_run(run_script({"RIPDATA c.bin out.bin 0 5", "RIPDATA c.bin out.bin 8 5"}), 0,
             "RIPPED\r\nRIPPED\r\n");
  EXPECT_EQ(read_file("out.bin"), "89");
}

TEST_F(RipDataTest, AnOutputThatIsTheContainerIsReplacedByTheRange) {
  // The container is named as itself, through "./" and through a hard link; in each case it ends
  // up holding only the range.
  for (const std::string name : {"c.bin", "./c.bin", "link.bin"}) {
    write_file("c.bin", "0123456789");
    if (name == "link.bin") std::filesystem::create_hard_link(path("c.bin"), path("link.bin"));
    expect_run(run_script({"RIPDATA c.bin " + name + " 3 4"}), 0, "RIPPED\r\n");
    EXPECT_EQ(read_file("c.bin"), "3456") << name;
  }
}

// The range moves down by one byte inside its own file, so reads and writes overlap. EXPECT_TRUE
// with == keeps a failure from printing two 33 MiB strings.
TEST_F(RipDataTest, ALongRangeMovesWithinItsOwnContainer) {
  // Chunks far longer than the distance the range moves.
  const std::string container = pattern(0x2100010, 1);
  write_file("c.bin", container);
  expect_run(run_script({"RIPDATA c.bin c.bin 1 2100000"}), 0, "RIPPED\r\n");
  EXPECT_TRUE(read_file("c.bin") == container.substr(1, 0x2100000));
}

// A size of 0xFFFFFFF is cut to the 0x2100008 bytes from offset 8 to the end.
TEST_F(RipDataTest, LongRangesAreExtractedInFull) {
  const std::string container = pattern(0x2100010, 2);
  write_file("c.bin", container);
  expect_run(run_script({"RIPDATA c.bin out.bin 8 FFFFFFF"}), 0, "RIPPED\r\n");
  EXPECT_TRUE(read_file("out.bin") == container.substr(8));
}

// The parameter says whether an older, fully written out.bin already exists.
class SparseRipTest : public RipDataTest, public ::testing::WithParamInterface<bool> {};

// Over a new output and over an older one full of data, whose bytes in the
// holes go.
TEST_P(SparseRipTest, KeepsTheHolesOfItsRange) {
  if (target().windows) GTEST_SKIP() << "a file is sparse on Windows only when it was made so";
  write_sparse("c.bin", 0x4000000, 0x2000000, "middle");
  if (GetParam()) write_file("out.bin", pattern(0x2100000, 4));
  expect_run(run_script({"RIPDATA c.bin out.bin 1000000 2000000"}), 0, "RIPPED\r\n");
  // The output is exactly the range's 0x2000000 bytes, even over the longer older file.
  EXPECT_EQ(std::filesystem::file_size(path("out.bin")), 0x2000000u);
  EXPECT_TRUE(read_range("out.bin", 0, 0x1000000) == std::string(0x1000000, '\0'));
  EXPECT_EQ(read_range("out.bin", 0x1000000, 8), std::string("middle\0\0", 8));
  struct stat output;
  ASSERT_EQ(::stat(path("out.bin").c_str(), &output), 0);
  // A 32 MiB output with under 1 MiB of blocks on disk shows the container's holes stayed holes.
  EXPECT_LT(output.st_blocks * 512, 0x100000) << "the output's room on disk";
}

INSTANTIATE_TEST_SUITE_P(Outputs, SparseRipTest, ::testing::Bool());

// The container is 0x100000010 bytes. If its size were cut to 32 bits it would read as 0x10, and
// offset 0x101 would lie past the end.
TEST_F(RipDataTest, ContainersPast4GiBAreMeasuredInFull) {
  write_sparse("c.bin", 0x100000010, 0x100, "0123");
  expect_run(run_script({"RIPDATA c.bin out.bin 101 2"}), 0, "RIPPED\r\n");
  EXPECT_EQ(read_file("out.bin"), "12");
}

}  // namespace
}  // namespace quilbor::e2e
