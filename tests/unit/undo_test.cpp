#include "fileio/undo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fileio/crc32c.h"
#include "fileio/journal_format.h"

namespace quilbor {
namespace {

namespace format = journal_format;

void put(std::string& into, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) into.push_back(static_cast<char>(value >> (8 * i)));
}

void put_checksum(std::string& bytes, std::size_t from) {
  const std::string_view body = std::string_view(bytes).substr(from);
  put(bytes, crc32c(0, std::as_bytes(std::span(body.data(), body.size()))), 4);
}

// A journal as version 1 of the format wrote it: a header, then records of
// a type, a length, a payload and a checksum.
std::string version1_journal(format::System system, const std::string& path,
                             std::uint64_t old_length, std::string_view old_bytes) {
  std::string journal = "QBJOURNL";
  put(journal, 1, 4);
  put(journal, static_cast<std::uint32_t>(system), 4);
  put(journal, 0, 4);
  put_checksum(journal, 0);
  std::size_t start = journal.size();
  put(journal, 1, 4);
  put(journal, 20 + path.size(), 4);
  put(journal, 1, 4);
  put(journal, 1, 4);
  put(journal, old_length, 8);
  put(journal, 0644, 4);
  journal += path;
  put_checksum(journal, start);
  start = journal.size();
  put(journal, 2, 4);
  put(journal, 16 + old_bytes.size(), 4);
  put(journal, 1, 4);
  put(journal, 0, 4);
  put(journal, 0, 8);
  journal += old_bytes;
  put_checksum(journal, start);
  return journal;
}

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("quilbor-undo-" + std::to_string(::getpid()));
    std::filesystem::create_directory(folder_);
    std::ofstream(folder_ / "c.bin", std::ios::binary) << "changed";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string write_journal(const std::string& bytes) const {
    const std::filesystem::path journal = folder_ / "j.qbj";
    std::ofstream(journal, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return journal.string();
  }

  std::string container() const {
    std::ifstream stream(folder_ / "c.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path folder_;
};

// Journals that a run of the last version left are still played back.
TEST_F(UndoTest, PlaysBackAJournalOfVersion1) {
  const std::string journal = write_journal(
      version1_journal(format::kThisSystem, (folder_ / "c.bin").string(), 4, "ch"));
  EXPECT_EQ(undo_journal(journal, {}), UndoOutcome::Undone);
  EXPECT_EQ(container(), "chan");
  EXPECT_FALSE(std::filesystem::exists(journal));
}

// Its modes would mean other things here.
TEST_F(UndoTest, RefusesAJournalOfAnotherSystem) {
  const std::string journal = write_journal(version1_journal(
      format::kThisSystem == format::System::Posix ? format::System::Windows
                                                   : format::System::Posix,
      (folder_ / "c.bin").string(), 3, "c"));
  EXPECT_EQ(undo_journal(journal, {}), UndoOutcome::Refused);
  EXPECT_EQ(container(), "changed");
  EXPECT_TRUE(std::filesystem::exists(journal));
}

}  // namespace
}  // namespace quilbor
