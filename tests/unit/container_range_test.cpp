#include "commands/container_range.h"

#include <gtest/gtest.h>

namespace quilbor {
namespace {

struct RangeCase {
  std::uint32_t offset;
  std::uint32_t size;
  std::uint64_t container_size;
  std::uint32_t limited;
  std::string refusal;
};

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

INSTANTIATE_TEST_SUITE_P(
    Ranges, LimitToContainerTest,
    ::testing::Values(RangeCase{0x10, 0x20, 0x100, 0x20, ""},
                      RangeCase{0x10, 0xF0, 0x100, 0xF0, ""},
                      RangeCase{0x10, 0xF1, 0x100, 0xF0, ""}, RangeCase{0x100, 0x20, 0x100, 0, ""},
                      RangeCase{0x101, 0x20, 0x100, 0, "offset 0x101 lies past its end at 0x100"},
                      RangeCase{0, 0x7FFFFFFF, 0x100, 0x100, ""},
                      RangeCase{0, 0x80000000, 0x100, 0, "size 0x80000000 is 2 GiB or more"},
                      RangeCase{0, 0x80000000, 0x200000000, 0, "size 0x80000000 is 2 GiB or more"},
                      // Containers of 4 GiB or more: measured in full, never
                      // by the low 32 bits of their size.
                      RangeCase{0x100, 0x20, 0x100000010, 0x20, ""},
                      RangeCase{0xFFFFFFF0, 0x7FFFFFFF, 0x100000010, 0x20, ""},
                      RangeCase{0x10, 0x7FFFFFFF, 0x300000000, 0x7FFFFFFF, ""}));

}  // namespace
}  // namespace quilbor
