// The lines that change a folder's tree: MakeFolder, RemoveFile and
// RemoveFolder.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "harness.h"

namespace quilbor::e2e {
namespace {

using TreeLinesTest = ScratchTest;

// MakeFolder on a folder that already exists reports "Folder was there" and is not an error, so
// the run still exits 0. "./new/inner/" names the same folder as "new/inner", and each console
// line echoes the name exactly as the script wrote it.
TEST_F(TreeLinesTest, MakeFolderMakesOneFolderAndTakesOneThatIsThere) {
  write_file("c.bin", "0123");
  // The second line needs the folder the first one made, so the lines are run in script order.
  expect_run(run_script({"MakeFolder new", "MakeFolder new/inner", "MakeFolder new",
                         "MakeFolder ./new/inner/"}),
             0,
             "new - Folder made\nnew/inner - Folder made\nnew - Folder was there\n"
             "./new/inner/ - Folder was there\n");
  EXPECT_TRUE(std::filesystem::is_directory(path("new/inner")));
}

// A failing line leaves the console empty and makes the run exit 1. It gives a diagnostic carrying
// its line number and the name as written.
TEST_F(TreeLinesTest, MakeFolderNeedsItsParentAndNoFileInItsPlace) {
  write_file("c.bin", "0123");
  // MakeFolder makes one level only: "a/b" with no "a" fails with the system's no-such-file reason
  // instead of making "a". A regular file under the name is neither replaced nor taken as a folder
  // that was there.
  expect_run(run_script({"MakeFolder a/b", "MakeFolder c.bin"}), 1, "",
             {diagnostic(1, "a/b", reason(std::errc::no_such_file_or_directory)),
              diagnostic(2, "c.bin", "something is there that is not a folder")});
  EXPECT_FALSE(std::filesystem::exists(path("a")));
  EXPECT_EQ(read_file("c.bin"), "0123");
}

// The tree is taken down bottom-up: f.bin goes before d/e is emptied and removed, and g.bin goes
// before d. Line names match in any case ("removefile"), and a read-only file is still removed.
TEST_F(TreeLinesTest, RemoveFileAndRemoveFolderTakeAwayATreeBottomUp) {
  std::filesystem::create_directories(path("d/e"));
  write_file("d/e/f.bin", "hello");
  write_file("d/g.bin", "");
  write_file("ro.bin", "x");
  make_read_only("ro.bin");
  expect_run(run_script({"RemoveFile d/e/f.bin", "RemoveFolder d/e", "removefile d/g.bin",
                         "RemoveFolder d/", "RemoveFile ro.bin"}),
             0,
             "d/e/f.bin - Removed\nd/e - Folder removed\nd/g.bin - Removed\nd/ - Folder "
             "removed\nro.bin - Removed\n");
  EXPECT_FALSE(std::filesystem::exists(path("d")));
  EXPECT_FALSE(std::filesystem::exists(path("ro.bin")));
}

TEST_F(TreeLinesTest, WhatARunMakesItMayRemoveAndMakeAgain) {
  write_file("c.bin", "0123");
  write_file("e.bin", "abcd");
  expect_run(run_script({"MakeFolder new", "StoopidPatch new/n.bin e.bin 0 2 0",
                         "RemoveFile new/n.bin", "RemoveFolder new", "RemoveFile c.bin",
                         "StoopidPatch c.bin e.bin 1 2 0", "MakeFolder new"}),
             0,
             "new - Folder made\nnew/n.bin - Removed\nnew - Folder removed\nc.bin - Removed\nnew "
             "- Folder made\n");
  EXPECT_EQ(read_file("c.bin"), std::string("\0ab", 3));
  EXPECT_TRUE(std::filesystem::is_directory(path("new")));
}

// After each failure the run goes on to the next line. RemoveFile gives its own message for a
// folder, and RemoveFolder passes on the system's reason for a non-empty folder, a file, or a
// missing name.
TEST_F(TreeLinesTest, WhatCannotBeRemovedIsLeft) {
  std::filesystem::create_directories(path("full/inner"));
  write_file("c.bin", "0123");
  expect_run(run_script({"RemoveFile missing.bin", "RemoveFile full", "RemoveFolder full",
                         "RemoveFolder c.bin", "RemoveFolder missing", "RemoveFile full/inner/x"}),
             1, "",
             {diagnostic(1, "missing.bin", reason(std::errc::no_such_file_or_directory)),
              diagnostic(2, "full", "a folder, not a file; RemoveFolder removes an empty one"),
              diagnostic(3, "full", reason(std::errc::directory_not_empty)),
              diagnostic(4, "c.bin", reason(std::errc::not_a_directory)),
              diagnostic(5, "missing", reason(std::errc::no_such_file_or_directory)),
              diagnostic(6, "full/inner/x", reason(std::errc::no_such_file_or_directory))});
  // None of the six lines removed anything: the tree and c.bin are as they were made.
  EXPECT_TRUE(std::filesystem::is_directory(path("full/inner")));
  EXPECT_EQ(read_file("c.bin"), "0123");
}

// One name of a file that has others (hard links) is not removed: the file
// would live on under them with what the run changed, where an undo that
// made the name again would not put it back.
TEST_F(TreeLinesTest, RemoveFileTakesNoFileWithOtherNames) {
  write_file("c.bin", "0123");
  std::filesystem::create_hard_link(path("c.bin"), path("h.bin"));
  // Clear c.bin 41 0 2 writes 0x41 ('A') over bytes 0 and 1. Through the other name h.bin the file
  // then reads "AA23".
  expect_run(run_script({"Clear c.bin 41 0 2", "RemoveFile h.bin"}), 1, "Cleared\r\n",
             {diagnostic(2, "h.bin",
                         "has other names (hard links), which would keep it and what the run "
                         "changed in it; only a file of one name is removed")});
  EXPECT_EQ(read_file("h.bin"), "AA23");
  // h.bin was kept, so the file still has both names.
  EXPECT_EQ(std::filesystem::hard_link_count(path("c.bin")), 2U);
}

TEST_F(TreeLinesTest, RemoveFileTakesNoLinkNorFifo) {
  // The test is skipped on Windows targets, where it makes no links or FIFOs.
  if (target().windows) GTEST_SKIP() << "links and FIFOs are Linux's";
  write_file("c.bin", "0123");
  std::filesystem::create_symlink("c.bin", path("link.bin"));
  // The rest of the test needs the FIFO, so a failing mkfifo (nonzero return) stops it at once.
  ASSERT_EQ(::mkfifo(path("f.fifo").c_str(), 0644), 0);
  // RemoveFolder on the link reports not_a_directory; the link itself stays in place.
  expect_run(run_script({"RemoveFile link.bin", "RemoveFile f.fifo", "RemoveFolder link.bin"}), 1,
             "",
             {diagnostic(1, "link.bin", "not a regular file; only a regular file is removed"),
              diagnostic(2, "f.fifo", "not a regular file; only a regular file is removed"),
              diagnostic(3, "link.bin", reason(std::errc::not_a_directory))});
  // The link is left, and the file it points to keeps its bytes.
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.bin")));
  EXPECT_EQ(read_file("c.bin"), "0123");
}

}  // namespace
}  // namespace quilbor::e2e
