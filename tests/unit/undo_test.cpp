#include "fileio/undo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fileio/journal_format.h"

namespace quilbor {
namespace {

namespace format = journal_format;

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("quilbor-undo-" + std::to_string(::getpid()));
    std::filesystem::create_directory(folder_);
    std::ofstream(folder_ / "c.bin", std::ios::binary) << "changed";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string journal_of(format::System system) const {
    const std::filesystem::path journal = folder_ / "j.qbj";
    std::ofstream stream(journal, std::ios::binary);
    for (const std::vector<std::byte>& part :
         {format::header(system),
          format::file_record({1, true, 3, 0644, (folder_ / "c.bin").string()})}) {
      stream.write(reinterpret_cast<const char*>(part.data()),
                   static_cast<std::streamsize>(part.size()));
    }
    return journal.string();
  }

  std::string container() const {
    std::ifstream stream(folder_ / "c.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path folder_;
};

TEST_F(UndoTest, PlaysBackAJournalOfThisSystem) {
  const std::string journal = journal_of(format::kThisSystem);
  EXPECT_TRUE(undo_journal(journal));
  EXPECT_EQ(container(), "cha");
  EXPECT_FALSE(std::filesystem::exists(journal));
}

// Its modes would mean other things here.
TEST_F(UndoTest, RefusesAJournalOfAnotherSystem) {
  const std::string journal =
      journal_of(format::kThisSystem == format::System::Posix ? format::System::Windows
                                                              : format::System::Posix);
  EXPECT_FALSE(undo_journal(journal));
  EXPECT_EQ(container(), "changed");
  EXPECT_TRUE(std::filesystem::exists(journal));
}

}  // namespace
}  // namespace quilbor
