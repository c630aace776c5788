// Rules every command keeps with its files: read-only containers are made
// writable, containers that cannot be opened show "File not exist", external
// files that cannot be opened are reported, and a full disk stops a line.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace quilbor::e2e {
namespace {

using ContainerRulesTest = ScratchTest;

// Two suites share this struct. ReadOnlyContainerTest reads container as the bytes c.bin holds
// after the line. FullDiskTest reads it as the subject of the expected diagnostic, such as
// "copying e.bin into /dev/full".
struct CommandCase {
  std::string line;
  std::string console;
  std::string container;  // the container "0123" afterwards
};

// Prints a case as its script line, so a failing parameter is named by the line it ran.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.line; }

class ReadOnlyContainerTest : public ContainerRulesTest,
                              public ::testing::WithParamInterface<CommandCase> {};

// c.bin starts as 0123 and read-only. Each line must succeed, print its console text, leave the
// expected bytes and leave c.bin at 0644, even the rips that only read it. For example, Clear
// c.bin 41 1 2 fills two bytes from offset 1 with 0x41, which is A, giving 0AA3.
TEST_P(ReadOnlyContainerTest, IsMadeWritableAndUsed) {
  write_file("c.bin", "0123");
  write_file("e.bin", "ab");
  // Supplies the single byte x that the INSRAWPIC case expects after the container's four bytes,
  // as 0123x.
  write_file("InsRip/pic-1.raw", "x");
  make_read_only("c.bin");
  expect_run(run_script({GetParam().line}), 0, GetParam().console);
  EXPECT_EQ(read_file("c.bin"), GetParam().container);
  // The mode is not put back to 0444 after a line that succeeds; compare MissingExternalFileTest,
  // where the failing line leaves it at 0444.
  EXPECT_EQ(mode_of("c.bin"), 0644u);
}

// Insert c.bin e.bin 1 2 writes ab over offsets 1 and 2, giving 0ab3. InsertClear 1 3 zeroes three
// bytes from offset 1 and then writes ab, so the third byte stays zero; that is why the expected
// string is built with an explicit length of 4 to hold the trailing NUL.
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
                      CommandCase{"INSRAWPIC c.bin pic 0 4", "MIPMAP INSERTED\r\n", "0123x"}));

class UnopenableContainerTest : public ContainerRulesTest,
                                public ::testing::WithParamInterface<std::string> {};

TEST_P(UnopenableContainerTest, ShowsFileNotExistAndMakesNothing) {
  write_file("e.bin", "ab");
  // Gives INSRAWPIC a picture under the base name e.bin, so each failure comes from the container
  // alone.
  write_file("InsRip/e.bin-0.raw", "0123");
  std::filesystem::create_directory(path("folder.bin"));
  // The three containers fail in three ways: a missing file, a folder, and a file under a missing
  // folder. The caret in a script path shows as a space in the box. Each line gives a File not
  // exist box, the console stays empty and the status is 1.
  expect_run(
      run_script({GetParam() + " My^c.bin e.bin 0 4 0", GetParam() + " folder.bin e.bin 0 4 0",
                  GetParam() + " no^folder/c.bin e.bin 0 4 0"}),
      1, "",
      {box(1, "My c.bin", "File not exist", not_found()),
       box(2, "folder.bin", "File not exist", reason(std::errc::is_a_directory)),
       box(3, "no folder/c.bin", "File not exist", not_found())});
  // The failed lines leave no trace: no container is made, RIPRAWPIC makes no RipDir, and e.bin,
  // which the RIPDATA lines name as their output, keeps its two bytes.
  EXPECT_FALSE(std::filesystem::exists(path("My c.bin")));
  EXPECT_FALSE(std::filesystem::exists(path("RipDir")));
  EXPECT_EQ(read_file("e.bin"), "ab");
}

// Every container command but StoopidPatch, which has its own test below.
INSTANTIATE_TEST_SUITE_P(Commands, UnopenableContainerTest,
                         ::testing::Values("Insert", "InsertClear", "Clear", "RIPDATA", "RIPRAWPIC",
                                           "INSRAWPIC"));

// StoopidPatch makes a missing container, so only its other cases apply.
TEST_F(ContainerRulesTest, StoopidPatchShowsFileNotExistForWhatItCannotMake) {
  write_file("e.bin", "ab");
  std::filesystem::create_directory(path("folder.bin"));
  // Only the folder and the missing parent folder remain, with the same reasons as in the cases
  // above.
  expect_run(run_script({"StoopidPatch folder.bin e.bin 0 1 0",
                         "StoopidPatch no^folder/c.bin e.bin 0 1 0"}),
             1, "",
             {box(1, "folder.bin", "File not exist", reason(std::errc::is_a_directory)),
              box(2, "no folder/c.bin", "File not exist", not_found())});
}

class SameFileTest : public ContainerRulesTest,
                     public ::testing::WithParamInterface<std::string> {};

// The external file is held open with read sharing only, so the container's
// open for writing fails, under any name the file goes by.
TEST_P(SameFileTest, AsContainerAndExternalFileShowsFileNotExist) {
  write_file("c.bin", "0123");
  std::filesystem::create_directory(path("sub"));
  // The same file written plainly, with a dot folder, and through sub/..; each box names the
  // container as its line wrote it.
  std::vector<std::string> lines = {GetParam() + " c.bin c.bin 0 4 0",
                                    GetParam() + " c.bin ./c.bin 0 4 0",
                                    GetParam() + " sub/../c.bin c.bin 0 4 0"};
  const std::string busy = reason(std::errc::device_or_resource_busy);
  std::vector<Report> boxes = {box(1, "c.bin", "File not exist", busy),
                               box(2, "c.bin", "File not exist", busy),
                               box(3, "sub/../c.bin", "File not exist", busy)};
  // The hard link gives the file a name that no spelling of c.bin resolves to. The test still
  // expects the busy refusal, so the check cannot rest on the path alone.
  std::filesystem::create_hard_link(path("c.bin"), path("link.bin"));
  lines.push_back(GetParam() + " link.bin c.bin 0 4 0");
  boxes.push_back(box(4, "link.bin", "File not exist", busy));
  std::string script;
  for (const std::string& line : lines) script += line + "\r\n";
  write_file("script.qbs", script);
  expect_run(run({"script.qbs"}), 1, "", boxes);
  // No line wrote into c.bin under any of its four names.
  EXPECT_EQ(read_file("c.bin"), "0123");
}

INSTANTIATE_TEST_SUITE_P(Commands, SameFileTest,
                         ::testing::Values("Insert", "InsertClear", "StoopidPatch"));

class MissingExternalFileTest : public ContainerRulesTest,
                                public ::testing::WithParamInterface<std::string> {};

// c.bin is read-only and e.bin is missing. Each line is reported against e.bin as a plain
// diagnostic, not a File not exist box, both for an existing container and for a new one.
TEST_P(MissingExternalFileTest, IsReportedAndTouchesNothing) {
  write_file("c.bin", "0123");
  make_read_only("c.bin");
  expect_run(run_script({GetParam() + " c.bin e.bin 0 4 0", GetParam() + " new.bin e.bin 0 4 0"}),
             1, "",
             {diagnostic(1, "e.bin", reason(std::errc::no_such_file_or_directory)),
              diagnostic(2, "e.bin", reason(std::errc::no_such_file_or_directory))});
  EXPECT_EQ(read_file("c.bin"), "0123");
  // The failing line leaves the container's mode as it was, unlike the successful lines of
  // ReadOnlyContainerTest.
  EXPECT_EQ(mode_of("c.bin"), 0444u);
  // A missing external file keeps every command here, StoopidPatch included, from making the
  // container new.bin.
  EXPECT_FALSE(std::filesystem::exists(path("new.bin")));
}

INSTANTIATE_TEST_SUITE_P(Commands, MissingExternalFileTest,
                         ::testing::Values("Insert", "InsertClear", "StoopidPatch"));

class FullDiskTest : public ContainerRulesTest,
                     public ::testing::WithParamInterface<CommandCase> {};

// /dev/full refuses every write for lack of space. e.bin holds 100 bytes, which is 0x64, so the
// message counts 0x0 written of 0x64. The console keeps a chunk line printed before the write, but
// never the line's result line.
TEST_P(FullDiskTest, StopsTheLineWithoutAResultLine) {
  if (!target().device_files) GTEST_SKIP() << "/dev/full";
  write_file("e.bin", pattern(100, 1));
  expect_run(run_script({GetParam().line}, {.unforeseeable = true}), 1, GetParam().console,
             {diagnostic(1, GetParam().container,
                         reason(std::errc::no_space_on_device) + " after 0x0 of 0x64 bytes")});
}

// Insert asks for FFFFFFFF bytes, yet the message counts 0x64, the size of e.bin. InsertClear
// fails while clearing, so only Clear chunk 0 is printed. RIPDATA uses /dev/full as its output.
INSTANTIATE_TEST_SUITE_P(
    Commands, FullDiskTest,
    ::testing::Values(
        CommandCase{"Insert /dev/full e.bin 0 FFFFFFFF", "Insert chunk 0\r\n",
                    "copying e.bin into /dev/full"},
        CommandCase{"InsertClear /dev/full e.bin 0 64", "Clear chunk 0\r\n", "clearing /dev/full"},
        CommandCase{"StoopidPatch /dev/full e.bin 0 64 0", "", "copying e.bin into /dev/full"},
        CommandCase{"RIPDATA e.bin /dev/full 0 64", "", "copying e.bin into /dev/full"}));

class FifoTest : public ContainerRulesTest, public ::testing::WithParamInterface<std::string> {};

// Nothing writes into the FIFO, and nothing reads from it: an open that
// waited for its other end would never return.
TEST_P(FifoTest, IsRefusedAtOnce) {
  if (target().windows) GTEST_SKIP() << "Windows' file systems hold no FIFOs";
  write_file("c.bin", "0123");
  write_file("e.bin", "ab");
  ASSERT_EQ(::mkfifo(path("f.fifo").c_str(), 0644), 0);
  write_script({GetParam()});
  // The twenty-second limit bounds a run that would block on the FIFO. The expected diagnostic
  // refuses it as not a regular file, and the console stays empty.
  expect_run(run({"script.qbs"}, {.time_limit = std::chrono::seconds(20)}), 1, "",
             {diagnostic(1, "f.fifo", "not a regular file")});
  EXPECT_EQ(read_file("c.bin"), "0123");
}

// The FIFO in each role a line gives a file: container, external file and rip output.
INSTANTIATE_TEST_SUITE_P(Roles, FifoTest,
                         ::testing::Values("Insert c.bin f.fifo 0 10", "Insert f.fifo e.bin 0 10",
                                           "InsertClear c.bin f.fifo 0 10",
                                           "InsertClear f.fifo e.bin 0 10", "Clear f.fifo 0 0 10",
                                           "StoopidPatch c.bin f.fifo 0 1 0",
                                           "StoopidPatch f.fifo e.bin 0 1 0",
                                           "RIPDATA f.fifo out.bin 0 1", "RIPDATA c.bin f.fifo 0 1",
                                           "RIPRAWPIC f.fifo pic 0 4", "INSRAWPIC f.fifo pic 0 4"));

struct FailedCloseCase {
  std::string line;
  std::string console;
  // The file whose close fails.
  std::string file;
};

void PrintTo(const FailedCloseCase& c, std::ostream* os) { *os << c.line; }

class FailedCloseTest : public ContainerRulesTest,
                        public ::testing::WithParamInterface<FailedCloseCase> {};

// A close that fails says that the system could not keep what was written:
// no success line may come before it.
TEST_P(FailedCloseTest, EndsTheLineWithoutASuccessLine) {
  // The fault options inject EIO only into close calls on the case's one file, so every other file
  // closes normally.
  if (target().windows) GTEST_SKIP() << "faults are injected into Linux builds";
  write_file("c.bin", "0123");
  write_file("e.bin", "ab");
  // These pictures give the INSRAWPIC case something to insert, so it reaches the close of c.bin.
  write_file("InsRip/pic-0.raw", "WXYZ");
  write_file("InsRip/pic-1.raw", "V");
  write_script({GetParam().line});
  expect_run(run({"script.qbs"}, {.faults = {"-P", path(GetParam().file), "-e", "trace=close", "-e",
                                             "inject=close:error=EIO"}}),
             1, GetParam().console, {diagnostic(1, GetParam().file, reason(std::errc::io_error))});
}

// The console keeps any chunk line already printed but no Inserted or RIPPED line. For RIPRAWPIC,
// the close that fails is that of the picture it made, RipDir/pic-0.raw.
INSTANTIATE_TEST_SUITE_P(
    Commands, FailedCloseTest,
    ::testing::Values(FailedCloseCase{"Insert c.bin e.bin 0 2", "Insert chunk 0\r\n", "c.bin"},
                      FailedCloseCase{"InsertClear c.bin e.bin 0 4",
                                      "Clear chunk 0\r\nInsert chunk 0\r\n", "c.bin"},
                      FailedCloseCase{"Clear c.bin 41 0 2", "", "c.bin"},
                      FailedCloseCase{"StoopidPatch c.bin e.bin 0 2 0", "", "c.bin"},
                      FailedCloseCase{"RIPDATA e.bin c.bin 0 2", "", "c.bin"},
                      FailedCloseCase{"RIPRAWPIC e.bin pic 0 1", "", "RipDir/pic-0.raw"},
                      FailedCloseCase{"INSRAWPIC c.bin pic 0 4", "", "c.bin"}));

struct ShortSourceCase {
  std::string line;
  std::string console;
  // The copy that moves nothing, counted from 1.
  int short_copy;
  // what is the subject of the expected diagnostic and why is its reason.
  std::string what;
  std::string why;
};

void PrintTo(const ShortSourceCase& c, std::ostream* os) { *os << c.line; }

class ShortSourceTest : public ContainerRulesTest,
                        public ::testing::WithParamInterface<ShortSourceCase> {};

// A file that gives fewer bytes than it held when it was opened (it shrank,
// or a read ended early) fails the line: what it no longer gave is not
// passed off as zeros.
TEST_P(ShortSourceTest, FailsTheLine) {
  if (target().windows) GTEST_SKIP() << "faults are injected into Linux builds";
  // The container is 0x1000010 bytes, that is 16 MiB and 16 bytes. The second case's message shows
  // that its first copy moved 0x1000000 bytes and its second, forced to return 0, moved nothing.
  const std::string container = pattern(0x1000010, 1);
  write_file("c.bin", container);
  write_file("e.bin", "ab");
  write_script({GetParam().line});
  // retval=0 makes copy_file_range report no bytes moved, as at the end of a file, on the call
  // counted by short_copy.
  const std::string fault =
      "inject=copy_file_range:retval=0:when=" + std::to_string(GetParam().short_copy);
  expect_run(run({"script.qbs"}, {.faults = {"-e", fault}}), 1, GetParam().console,
             {diagnostic(1, GetParam().what, GetParam().why)});
  // EXPECT_TRUE on == keeps a failure from printing both 16 MiB strings. c.bin must come through
  // unchanged, whether it is the source or the target.
  EXPECT_TRUE(read_file("c.bin") == container);
}

// RIPDATA from offset 8 asks for 0x10 bytes inside c.bin, so a first copy of 0 gives 0x0 of 0x10.
// The FFFFFFF request is counted as the 0x1000010 bytes c.bin holds.
INSTANTIATE_TEST_SUITE_P(
    Commands, ShortSourceTest,
    ::testing::Values(
        ShortSourceCase{"RIPDATA c.bin out.bin 8 10", "", 1, "copying c.bin into out.bin",
                        "the source ended after 0x0 of 0x10 bytes"},
        ShortSourceCase{"RIPDATA c.bin out.bin 0 FFFFFFF", "", 2, "copying c.bin into out.bin",
                        "the source ended after 0x1000000 of 0x1000010 bytes"},
        ShortSourceCase{"RIPRAWPIC c.bin pic 0 10", "", 1, "copying c.bin into RipDir/pic-0.raw",
                        "the source ended after 0x0 of 0x10 bytes"},
        ShortSourceCase{"Insert c.bin e.bin 0 2", "Insert chunk 0\r\n", 1,
                        "copying e.bin into c.bin", "the source ended after 0x0 of 0x2 bytes"}));

}  // namespace
}  // namespace quilbor::e2e
