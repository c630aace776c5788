// Rules every command keeps with its files: read-only containers are made
// writable, containers that cannot be opened show "File not exist", external
// files that cannot be opened are reported, and a full disk stops a line.
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace quilbor::e2e {
namespace {

using ContainerRulesTest = ScratchTest;

struct CommandCase {
  std::string line;
  std::string console;
  std::string container;  // the container "0123" afterwards
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.line; }

class ReadOnlyContainerTest : public ContainerRulesTest,
                              public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ReadOnlyContainerTest, IsMadeWritableAndUsed) {
  write_file("c.bin", "0123");
  write_file("e.bin", "ab");
  make_read_only("c.bin");
  expect_run(run_script({GetParam().line}), 0, GetParam().console);
  EXPECT_EQ(read_file("c.bin"), GetParam().container);
  EXPECT_EQ(mode_of("c.bin"), 0644u);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ReadOnlyContainerTest,
    ::testing::Values(CommandCase{"Insert c.bin e.bin 1 2",
                                  "Insert chunk 0\r\nc.bin - e.bin - Inserted\n", "0ab3"},
                      CommandCase{"InsertClear c.bin e.bin 1 3",
                                  "Clear chunk 0\r\nInsert chunk 0\r\nc.bin - e.bin - Inserted\n",
                                  std::string("0ab\0", 4)},
                      CommandCase{"Clear c.bin 41 1 2", "Cleared\r\n", "0AA3"},
                      CommandCase{"StoopidPatch c.bin e.bin 2 2 0", "", "01ab"},
                      // The rips only read the container, and make it writable all the same.
                      CommandCase{"RIPDATA c.bin out.bin 1 2", "RIPPED\r\n", "0123"},
                      CommandCase{"RIPRAWPIC c.bin pic 0 4", "RIPPED\r\n", "0123"},
                      CommandCase{"INSRAWPIC c.bin pic 0 4", "", "0123"}));

class UnopenableContainerTest : public ContainerRulesTest,
                                public ::testing::WithParamInterface<std::string> {};

TEST_P(UnopenableContainerTest, ShowsFileNotExistAndMakesNothing) {
  write_file("e.bin", "ab");
  write_file("InsRip/e.bin-0.raw", "0123");
  std::filesystem::create_directory(path("folder.bin"));
  expect_run(
      run_script({GetParam() + " My^c.bin e.bin 0 4 0", GetParam() + " folder.bin e.bin 0 4 0",
                  GetParam() + " no^folder/c.bin e.bin 0 4 0"}),
      1, "",
      {box(1, "My c.bin", "File not exist"), box(2, "folder.bin", "File not exist"),
       box(3, "no folder/c.bin", "File not exist")});
  EXPECT_FALSE(std::filesystem::exists(path("My c.bin")));
  EXPECT_FALSE(std::filesystem::exists(path("RipDir")));
  EXPECT_EQ(read_file("e.bin"), "ab");
}

INSTANTIATE_TEST_SUITE_P(Commands, UnopenableContainerTest,
                         ::testing::Values("Insert", "InsertClear", "Clear", "RIPDATA", "RIPRAWPIC",
                                           "INSRAWPIC"));

// StoopidPatch makes a missing container, so only its other cases apply.
TEST_F(ContainerRulesTest, StoopidPatchShowsFileNotExistForWhatItCannotMake) {
  write_file("e.bin", "ab");
  std::filesystem::create_directory(path("folder.bin"));
  expect_run(run_script({"StoopidPatch folder.bin e.bin 0 1 0",
                         "StoopidPatch no^folder/c.bin e.bin 0 1 0"}),
             1, "",
             {box(1, "folder.bin", "File not exist"), box(2, "no folder/c.bin", "File not exist")});
}

class SameFileTest : public ContainerRulesTest,
                     public ::testing::WithParamInterface<std::string> {};

// The external file is held open with read sharing only, so the container's
// open for writing fails, under any name the file goes by.
TEST_P(SameFileTest, AsContainerAndExternalFileShowsFileNotExist) {
  write_file("c.bin", "0123");
  std::filesystem::create_directory(path("sub"));
  std::vector<std::string> lines = {GetParam() + " c.bin c.bin 0 4 0",
                                    GetParam() + " c.bin ./c.bin 0 4 0",
                                    GetParam() + " sub/../c.bin c.bin 0 4 0"};
  std::vector<Report> boxes = {box(1, "c.bin", "File not exist"), box(2, "c.bin", "File not exist"),
                               box(3, "sub/../c.bin", "File not exist")};
  std::filesystem::create_hard_link(path("c.bin"), path("link.bin"));
  lines.push_back(GetParam() + " link.bin c.bin 0 4 0");
  boxes.push_back(box(4, "link.bin", "File not exist"));
  std::string script;
  for (const std::string& line : lines) script += line + "\r\n";
  write_file("script.qbs", script);
  expect_run(run({"script.qbs"}), 1, "", boxes);
  EXPECT_EQ(read_file("c.bin"), "0123");
}

INSTANTIATE_TEST_SUITE_P(Commands, SameFileTest,
                         ::testing::Values("Insert", "InsertClear", "StoopidPatch"));

class MissingExternalFileTest : public ContainerRulesTest,
                                public ::testing::WithParamInterface<std::string> {};

TEST_P(MissingExternalFileTest, IsReportedAndTouchesNothing) {
  write_file("c.bin", "0123");
  make_read_only("c.bin");
  expect_run(run_script({GetParam() + " c.bin e.bin 0 4 0", GetParam() + " new.bin e.bin 0 4 0"}),
             1, "",
             {diagnostic(1, "e.bin", reason(std::errc::no_such_file_or_directory)),
              diagnostic(2, "e.bin", reason(std::errc::no_such_file_or_directory))});
  EXPECT_EQ(read_file("c.bin"), "0123");
  EXPECT_EQ(mode_of("c.bin"), 0444u);
  EXPECT_FALSE(std::filesystem::exists(path("new.bin")));
}

INSTANTIATE_TEST_SUITE_P(Commands, MissingExternalFileTest,
                         ::testing::Values("Insert", "InsertClear", "StoopidPatch"));

class FullDiskTest : public ContainerRulesTest,
                     public ::testing::WithParamInterface<CommandCase> {};

TEST_P(FullDiskTest, StopsTheLineWithoutAResultLine) {
  if (!target().device_files) GTEST_SKIP() << "/dev/full";
  write_file("e.bin", pattern(100, 1));
  expect_run(run_script({GetParam().line}), 1, GetParam().console,
             {diagnostic(1, GetParam().container,
                         reason(std::errc::no_space_on_device) + " after 0 of 100 bytes")});
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FullDiskTest,
    ::testing::Values(
        CommandCase{"Insert /dev/full e.bin 0 FFFFFFFF", "Insert chunk 0\r\n",
                    "copying e.bin into /dev/full"},
        CommandCase{"InsertClear /dev/full e.bin 0 64", "Clear chunk 0\r\n", "clearing /dev/full"},
        CommandCase{"StoopidPatch /dev/full e.bin 0 64 0", "", "copying e.bin into /dev/full"},
        CommandCase{"RIPDATA e.bin /dev/full 0 64", "", "copying e.bin into /dev/full"}));

}  // namespace
}  // namespace quilbor::e2e
