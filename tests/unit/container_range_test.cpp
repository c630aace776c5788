/*
 * Checks the two range checks in commands/container_range.h against worked cases.
 * limit_to_container is expected to cut a range so that it ends at the container's end, and to
 * refuse a range only when its offset lies past that end. beyond_largest_offset is expected to
 * return an empty string for an acceptable range, and a message saying which of two limits the
 * range crosses otherwise.
 */
#include "commands/container_range.h"

#include <gtest/gtest.h>

namespace quilbor {
namespace {

// One row of the table: a requested range, the container it falls in, and what limit_to_container
// should give back.
struct RangeCase {
  std::uint64_t offset;
  std::uint64_t size;
  std::uint64_t container_size;
  // The size expected after cutting, for example 0x10 plus 0xF1 in a container of 0x100 is cut to
  // 0x100 minus 0x10, which is 0xF0.
  std::uint64_t limited;
  // The message expected from the refusal, empty when the range is accepted.
  std::string refusal;
};

// gtest uses this to show a failing row, as hex offset+size of container size.
void PrintTo(const RangeCase& c, std::ostream* os) {
  *os << std::hex << c.offset << '+' << c.size << " of " << c.container_size;
}

class LimitToContainerTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(LimitToContainerTest, CutsTheRangeAtTheContainersEnd) {
  const ContainerRange range =
      limit_to_container(GetParam().offset, GetParam().size, GetParam().container_size);
  EXPECT_EQ(range.size, GetParam().limited);
  EXPECT_EQ(range.refusal, GetParam().refusal);
}

// An offset exactly at the container's end gives size 0 with no refusal; only an offset one byte
// further is refused.
INSTANTIATE_TEST_SUITE_P(
    Ranges, LimitToContainerTest,
    ::testing::Values(RangeCase{0x10, 0x20, 0x100, 0x20, ""},
                      RangeCase{0x10, 0xF0, 0x100, 0xF0, ""},
                      RangeCase{0x10, 0xF1, 0x100, 0xF0, ""}, RangeCase{0x100, 0x20, 0x100, 0, ""},
                      RangeCase{0x101, 0x20, 0x100, 0, "offset 0x101 lies past its end at 0x100"},
                      // Sizes of 2 GiB and more are cut like any other.
                      RangeCase{0, 0x80000000, 0x100, 0x100, ""},
                      RangeCase{0, 0xFFFFFFFFFFFFFFFF, 0x100, 0x100, ""},
                      RangeCase{0x10, 0x80000000, 0x200000000, 0x80000000, ""},
                      // Containers past 4 GiB, reached in full.
                      RangeCase{0x100, 0x20, 0x100000010, 0x20, ""},
                      RangeCase{0x140000000, 0xFFFFFFFF, 0x160000000, 0x20000000, ""},
                      RangeCase{0x160000001, 1, 0x160000000, 0,
                                "offset 0x160000001 lies past its end at 0x160000000"}));

// An end of exactly 0x7FFFFFFFFFFFFFFF is accepted, and one byte more is refused, so the end
// itself may equal the largest offset.
TEST(BeyondLargestOffsetTest, RefusesARangeThatEndsPastTheLargestOffset) {
  EXPECT_EQ(beyond_largest_offset(0x7FFFFFFFFFFFFFF0, 0xF), "");
  EXPECT_EQ(beyond_largest_offset(0, 0x7FFFFFFFFFFFFFFF), "");
  // An empty range reaches no byte.
  EXPECT_EQ(beyond_largest_offset(0xFFFFFFFFFFFFFFFF, 0), "");
  // Shared tail of the message for ranges whose sum fits in 64 bits but lies past the largest
  // offset, for example 0 plus 0xFFFFFFFFFFFFFFFF.
  const std::string largest = " end past the largest offset a file can have, 0x7FFFFFFFFFFFFFFF";
  EXPECT_EQ(beyond_largest_offset(0x7FFFFFFFFFFFFFFF, 1),
            "offset 0x7FFFFFFFFFFFFFFF and size 0x1" + largest);
  EXPECT_EQ(beyond_largest_offset(0x8000000000000000, 1),
            "offset 0x8000000000000000 and size 0x1" + largest);
  EXPECT_EQ(beyond_largest_offset(0, 0xFFFFFFFFFFFFFFFF),
            "offset 0x0 and size 0xFFFFFFFFFFFFFFFF" + largest);
  // Here the sum wraps past 2 to the 64th, and that gets its own message instead of the
  // largest-offset one.
  EXPECT_EQ(beyond_largest_offset(0xFFFFFFFFFFFFFFF0, 0x10),
            "offset 0xFFFFFFFFFFFFFFF0 and size 0x10 end past what 64 bits count");
  EXPECT_EQ(beyond_largest_offset(1, 0xFFFFFFFFFFFFFFFF),
            "offset 0x1 and size 0xFFFFFFFFFFFFFFFF end past what 64 bits count");
}

}  // namespace
}  // namespace quilbor
