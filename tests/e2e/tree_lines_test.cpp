// The lines that change a folder's tree: MakeFolder, RemoveFile and
// RemoveFolder.
#include <filesystem>
#include <string>

#include "harness.h"

namespace quilbor::e2e {
namespace {

using TreeLinesTest = ScratchTest;

TEST_F(TreeLinesTest, MakeFolderMakesOneFolderAndTakesOneThatIsThere) {
  write_file("c.bin", "0123");
  expect_run(run_script({"MakeFolder new", "MakeFolder new/inner", "MakeFolder new",
                         "MakeFolder ./new/inner/"}),
             0,
             "new - Folder made\nnew/inner - Folder made\nnew - Folder was there\n"
             "./new/inner/ - Folder was there\n");
  EXPECT_TRUE(std::filesystem::is_directory(path("new/inner")));
}

TEST_F(TreeLinesTest, MakeFolderNeedsItsParentAndNoFileInItsPlace) {
  write_file("c.bin", "0123");
  expect_run(run_script({"MakeFolder a/b", "MakeFolder c.bin"}), 1, "",
             {diagnostic(1, "a/b", reason(std::errc::no_such_file_or_directory)),
              diagnostic(2, "c.bin", "something is there that is not a folder")});
  EXPECT_FALSE(std::filesystem::exists(path("a")));
  EXPECT_EQ(read_file("c.bin"), "0123");
}

}  // namespace
}  // namespace quilbor::e2e
