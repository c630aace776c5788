// The lines that turn one version of a file into another in place:
// CopyWithin moves bytes inside the file, AddBytes adds differences to
// them, SetLength cuts or lengthens it.
#include <string>
#include <vector>

#include "harness.h"

namespace quilbor::e2e {
namespace {

using UpdateLinesTest = ScratchTest;

struct LineCase {
  std::string line;
  std::string console;
  std::string result;  // the container "0123456789" afterwards
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.line; }

class UpdateLineTest : public UpdateLinesTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(UpdateLineTest, ChangesTheContainerAsItSays) {
  write_file("c.bin", "0123456789");
  write_file("d.bin", std::string("\x01\x02\x03\xFF", 4));
  expect_run(run_script({GetParam().line}), 0, GetParam().console);
  EXPECT_EQ(read_file("c.bin"), GetParam().result);
}

const std::string kCopied = "c.bin - Copied within\n";
const std::string kLengthSet = "c.bin - Length set\n";
const std::string kAdded = "c.bin - Bytes added\n";

INSTANTIATE_TEST_SUITE_P(Lines, UpdateLineTest,
                         ::testing::Values(
                             // The ranges overlap either way round, as if copied through a buffer.
                             LineCase{"CopyWithin c.bin 2 5 0", kCopied, "0101234789"},
                             LineCase{"CopyWithin c.bin 0 5 2", kCopied, "2345656789"},
                             LineCase{"CopyWithin c.bin 6 3 0", kCopied, "0123450129"},
                             LineCase{"copywithin c.bin 0 -1 7", kCopied, "7893456789"},
                             LineCase{"CopyWithin c.bin 3 0 A", kCopied, "0123456789"},
                             // Past the end the file grows, zeros before the copy as for an Insert.
                             LineCase{"CopyWithin c.bin 8 4 0", kCopied, "012345670123"},
                             LineCase{"CopyWithin c.bin C 2 0", kCopied,
                                      std::string("0123456789\0\0"
                                                  "01",
                                                  14)},
                             LineCase{"SetLength c.bin 4", kLengthSet, "0123"},
                             LineCase{"SetLength c.bin 0", kLengthSet, ""},
                             LineCase{"SetLength c.bin A", kLengthSet, "0123456789"},
                             LineCase{"SetLength c.bin C", kLengthSet,
                                      std::string("0123456789\0\0", 12)},
                             // Modulo 256: 0x34 and 0xFF give 0x33.
                             LineCase{"AddBytes c.bin d.bin 2 3 1", kAdded, "0146356789"},
                             LineCase{"AddBytes c.bin d.bin A 0 4", kAdded, "0123456789"}));

TEST_F(UpdateLinesTest, LongMovesEitherWayAndLongAdditionsGoInPasses) {
  // Longer than a pass of either line, and shifted by an odd amount, so that
  // no pass ends where another begins.
  const std::string before = pattern(0x1100000, 3);
  const std::string addends = pattern(0x180000, 4);
  write_file("c.bin", before);
  write_file("d.bin", addends);
  expect_run(run_script({"CopyWithin c.bin 65 -1 0", "CopyWithin c.bin 0 -1 CA",
                         "AddBytes c.bin d.bin 33 180000 0"}),
             0, kCopied + kCopied + kAdded);
  // Moved on by 0x65 and back by twice as much: the last 0xCA bytes stay.
  std::string after = before.substr(0x65) + before.substr(before.size() - 0xCA);
  for (std::size_t i = 0; i < addends.size(); ++i) after[0x33 + i] += addends[i];
  EXPECT_TRUE(read_file("c.bin") == after);
}

TEST_F(UpdateLinesTest, RangesPastAnEndAreTurnedAwayAndChangeNothing) {
  write_file("c.bin", "0123456789");
  write_file("d.bin", "abcd");
  expect_run(
      run_script({"CopyWithin c.bin 0 5 8", "CopyWithin c.bin 0 -1 B",
                  "CopyWithin c.bin 7FFFFFFFFFFFFFFF 2 0", "SetLength c.bin -1",
                  "AddBytes c.bin d.bin 8 3 0", "AddBytes c.bin d.bin 0 3 2",
                  "CopyWithin missing.bin 0 1 0", "SetLength missing.bin 1",
                  "AddBytes missing.bin d.bin 0 1 0", "AddBytes c.bin missing.bin 0 1 0"}),
      1, "",
      {diagnostic(1, "c.bin", "source offset 0x8 and size 0x5 run past its end at 0xA"),
       diagnostic(2, "c.bin", "source offset 0xB run past its end at 0xA"),
       diagnostic(3, "c.bin",
                  "offset 0x7FFFFFFFFFFFFFFF and size 0x2 end past the largest offset a file can "
                  "have, 0x7FFFFFFFFFFFFFFF"),
       diagnostic(4, "c.bin",
                  "offset 0x0 and size 0xFFFFFFFFFFFFFFFF end past the largest offset "
                  "a file can have, 0x7FFFFFFFFFFFFFFF"),
       diagnostic(5, "c.bin", "offset 0x8 and size 0x3 run past its end at 0xA"),
       diagnostic(6, "d.bin", "external offset 0x2 and size 0x3 run past its end at 0x4"),
       box(7, "missing.bin", "File not exist", not_found()),
       box(8, "missing.bin", "File not exist", not_found()),
       box(9, "missing.bin", "File not exist", not_found()),
       diagnostic(10, "missing.bin", reason(std::errc::no_such_file_or_directory))});
  EXPECT_EQ(read_file("c.bin"), "0123456789");
}

TEST_F(UpdateLinesTest, NumbersWrittenInDecimalGetTheirHint) {
  write_file("c.bin", "0123456789");
  expect_run(run_script({"CopyWithin c.bin 0 2 12"}), 1, "",
             {diagnostic(1, "c.bin",
                         "source offset 0x12 and size 0x2 run past its end at 0xA; 12 is read as "
                         "hexadecimal (0x12); as a decimal number it would be 0xC")});
}

}  // namespace
}  // namespace quilbor::e2e
