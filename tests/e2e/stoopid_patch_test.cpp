// StoopidPatch: a range of the external file, through a read-only mapping,
// into a container that is made when it is missing. It prints nothing.
#include <filesystem>
#include <string>

#include "harness.h"

namespace quilbor::e2e {
namespace {

using StoopidPatchTest = ScratchTest;

TEST_F(StoopidPatchTest, WritesTheRangeInPlace) {
  write_file("c.bin", "0123456789");
  write_file("e.bin", "abcdef");
  // The three numbers are the container offset, the size and the external offset, read as
  // hexadecimal. The first line copies "bcd" from e.bin offset 1 to c.bin offset 2, and the second
  // copies "def" from offset 3 to offset 7.
  expect_run(run_script({"StoopidPatch c.bin e.bin 2 3 1", "StoopidPatch c.bin e.bin 7 3 3"}), 0,
             "");
  EXPECT_EQ(read_file("c.bin"), "01bcd56def");
}

TEST_F(StoopidPatchTest, ALongRangeIsWrittenWholeFromItsWindows) {
  // Neither end of the range on a boundary of the system's pages or of the
  // windows it is mapped in.
  const std::string external = pattern(0x250000, 1);
  write_file("e.bin", external);
  write_file("c.bin", "012");
  // A size of 0x212345 taken from external offset 0x12345 ends at 0x22468A, inside the
  // 0x250000-byte file. It lands after c.bin's three bytes.
  expect_run(run_script({"StoopidPatch c.bin e.bin 3 212345 12345"}), 0, "");
  EXPECT_TRUE(read_file("c.bin") == "012" + external.substr(0x12345, 0x212345));
}

TEST_F(StoopidPatchTest, CreatesAMissingContainerAndGrowsOne) {
  write_file("e.bin", "abcdef");
  write_file("c.bin", "01");
  // new.bin gets "ef" at offset 3 after three zero bytes. c.bin grows from 2 to 10 bytes, with
  // offsets 2 and 3 filled with zeros. A size of 0 still makes empty.bin.
  expect_run(run_script({"StoopidPatch new.bin e.bin 3 2 4", "StoopidPatch empty.bin e.bin 0 0 0",
                         "StoopidPatch c.bin e.bin 4 6 0"}),
             0, "");
  EXPECT_EQ(read_file("new.bin"), std::string("\0\0\0ef", 5));
  EXPECT_EQ(read_file("empty.bin"), "");
  EXPECT_EQ(read_file("c.bin"), std::string("01\0\0abcdef", 10));
}

TEST_F(StoopidPatchTest, NeedsAllSixFields) {
  write_file("c.bin", "0123");
  write_file("e.bin", "abcd");
  // With only five fields the line is skipped without a report, so the run ends with status 0 and
  // c.bin keeps its bytes.
  expect_run(run_script({"StoopidPatch c.bin e.bin 0 1"}), 0, "");
  EXPECT_EQ(read_file("c.bin"), "0123");
}

TEST_F(StoopidPatchTest, AnEmptyExternalFileCannotBeMapped) {
  write_file("e.bin", "");
  write_file("c.bin", "0123");
  make_read_only("c.bin");
  // Both lines fail even with a size of 0. The read-only c.bin keeps mode 0444, and no new.bin is
  // made.
  expect_run(run_script({"StoopidPatch c.bin e.bin 0 0 0", "StoopidPatch new.bin e.bin 0 0 0"}), 1,
             "",
             {box(1, "Error", "Не хватает виртуальной памяти!!!!", "e.bin is empty"),
              box(2, "Error", "Не хватает виртуальной памяти!!!!", "e.bin is empty")});
  EXPECT_EQ(mode_of("c.bin"), 0444u);
  EXPECT_FALSE(std::filesystem::exists(path("new.bin")));
}

TEST_F(StoopidPatchTest, ARangePastTheExternalFilesEndWritesNothing) {
  write_file("e.bin", "abcd");
  // Each range ends past e.bin's 4 bytes; the third ends at 0x1 + 0xFFFFFFFF. None of the three
  // lines makes new.bin.
  expect_run(
      run_script({"StoopidPatch new.bin e.bin 0 3 2", "StoopidPatch new.bin e.bin 0 1 5",
                  "StoopidPatch new.bin e.bin 0 FFFFFFFF 1"}),
      1, "",
      {diagnostic(1, "e.bin", "external offset 0x2 and size 0x3 run past its end at 0x4"),
       diagnostic(2, "e.bin", "external offset 0x5 and size 0x1 run past its end at 0x4"),
       diagnostic(3, "e.bin", "external offset 0x1 and size 0xFFFFFFFF run past its end at 0x4")});
  EXPECT_FALSE(std::filesystem::exists(path("new.bin")));
}

}  // namespace
}  // namespace quilbor::e2e
