// InsertClear: the slot wiped to zeros, the data written at its start, and
// the data that does not fit refused before the container is touched.
#include <filesystem>
#include <string>

#include "harness.h"

namespace quilbor::e2e {
namespace {

constexpr std::size_t kMiB = 0x100000;
constexpr std::string_view kInserted = "c.bin - e.bin - Inserted\n";

using InsertClearTest = ScratchTest;

struct SlotCase {
  std::string numbers;  // offset, size and external offset, as a line gives them
  std::size_t slot_offset;
  std::size_t slot_size;
  std::size_t external_start;
  std::string console;
};

void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.numbers; }

class InsertClearSlotTest : public InsertClearTest,
                            public ::testing::WithParamInterface<SlotCase> {};

TEST_P(InsertClearSlotTest, LeavesTheDataFollowedByZerosInTheSlot) {
  const std::string container = pattern(0x40, 1);
  const std::string external = pattern(0x10, 2);
  write_file("c.bin", container);
  write_file("e.bin", external);
  const SlotCase& c = GetParam();
  expect_run(run_script({"InsertClear c.bin e.bin " + c.numbers}), 0,
             c.console + std::string(kInserted));
  const std::string data = external.substr(c.external_start);
  std::string expected = container;
  expected.resize(std::max(expected.size(), c.slot_offset + c.slot_size));
  expected.replace(c.slot_offset, c.slot_size, data + std::string(c.slot_size - data.size(), '\0'));
  EXPECT_EQ(read_file("c.bin"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, InsertClearSlotTest,
    ::testing::Values(
        // The data exactly fills the slot.
        SlotCase{"8 10", 8, 0x10, 0, "Clear chunk 0\r\nInsert chunk 0\r\n"},
        // Shorter data: zeros behind it up to the slot's end.
        SlotCase{"8 18 4", 8, 0x18, 4, "Clear chunk 0\r\nInsert chunk 0\r\n"},
        // Nothing left to insert: only the wipe.
        SlotCase{"8 18 10", 8, 0x18, 0x10, "Clear chunk 0\r\n"},
        // A slot running past the container's end grows it to the slot's end.
        SlotCase{"38 20", 0x38, 0x20, 0, "Clear chunk 0\r\nInsert chunk 0\r\n"},
        SlotCase{"50 20 8", 0x50, 0x20, 8, "Clear chunk 0\r\nInsert chunk 0\r\n"}));

TEST_F(InsertClearTest, ASlotOfSizeZeroTakesNoData) {
  write_file("c.bin", "....");
  write_file("e.bin", "xyz");
  expect_run(
      run_script({"InsertClear c.bin e.bin 1 0 3", "InsertClear c.bin e.bin 1 0 2"}), 1, kInserted,
      {box(2, "e.bin", "Input File Too Big To Insert!", "0x1 bytes of data for a slot of 0x0")});
  EXPECT_EQ(read_file("c.bin"), "....");
}

TEST_F(InsertClearTest, DataLargerThanTheSlotLeavesTheContainerUntouched) {
  write_file("c.bin", "........");
  write_file("e.bin", "xyz");
  make_read_only("c.bin");
  expect_run(
      run_script({"InsertClear c.bin e.bin 0 2", "InsertClear c.bin e.bin 0 1 1",
                  // An external offset past the end fits no slot.
                  "InsertClear c.bin e.bin 0 FFFFFFFF 4",
                  // The fit test comes before the container's open.
                  "InsertClear missing.bin e.bin 0 2"}),
      1, "",
      {box(1, "e.bin", "Input File Too Big To Insert!", "0x3 bytes of data for a slot of 0x2"),
       box(2, "e.bin", "Input File Too Big To Insert!", "0x2 bytes of data for a slot of 0x1"),
       box(3, "e.bin", "Input File Too Big To Insert!",
           "external offset 0x4 lies past its end at 0x3"),
       box(4, "e.bin", "Input File Too Big To Insert!", "0x3 bytes of data for a slot of 0x2")});
  EXPECT_EQ(read_file("c.bin"), "........");
  EXPECT_EQ(mode_of("c.bin"), 0444u);
  EXPECT_FALSE(std::filesystem::exists(path("missing.bin")));
}

TEST_F(InsertClearTest, ASlotOf2GiBOrMoreIsWipedInFull) {
  if (!target().device_files) GTEST_SKIP() << "/dev/null";
  write_file("e.bin", "xyz");
  std::string clear_chunks;
  for (int chunk = 0; chunk <= 0x80; ++chunk)
    clear_chunks += "Clear chunk " + std::to_string(chunk) + "\r\n";
  expect_run(run_script({"InsertClear /dev/null e.bin 0 80000001"}), 0,
             clear_chunks + "Insert chunk 0\r\n/dev/null - e.bin - Inserted\n");
}

TEST_F(InsertClearTest, ClearsAndCopiesInChunksNumberedFromZeroEach) {
  const std::string container = pattern(24 * kMiB, 3);
  const std::string external = pattern(5 * kMiB, 4);
  write_file("c.bin", container);
  write_file("e.bin", external);
  expect_run(run_script({"InsertClear c.bin e.bin 100000 1400000"}), 0,
             "Clear chunk 0\r\nClear chunk 1\r\nInsert chunk 0\r\n" + std::string(kInserted));
  std::string expected = container;
  expected.replace(kMiB, 20 * kMiB, external + std::string(15 * kMiB, '\0'));
  EXPECT_TRUE(read_file("c.bin") == expected);
}

}  // namespace
}  // namespace quilbor::e2e
