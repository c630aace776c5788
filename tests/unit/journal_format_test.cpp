#include "fileio/journal_format.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

namespace quilbor::journal_format {
namespace {

class JournalFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("quilbor-journal-format-" + std::to_string(::getpid()));
    append(header(System::Posix));
    append(file_record({1, true, 0x20, 0644, "/data/c.bin"}));
    std::vector<std::byte> bytes(kBytesRecordOverhead + 5);
    for (std::size_t i = 0; i < 5; ++i) bytes[kRecordHead + kBytesHead + i] = std::byte{'a'};
    seal_bytes_record(bytes, 1, 0x10);
    append(bytes);
    append(file_record({2, false, 0, 0, "/data/new.bin"}));
    append(folder_record({"/data/RipDir"}));
  }
  void TearDown() override { std::filesystem::remove(path_); }

  void append(const std::vector<std::byte>& bytes) {
    record_ends_.push_back(journal_.size() + bytes.size());
    journal_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  Contents read(std::string_view bytes) const {
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::error_code error;
    platform::File file =
        platform::open(path_,
                       {platform::Access::Read, platform::Share::Read,
                        platform::Creation::OpenExisting, platform::Attributes::Keep},
                       error);
    EXPECT_FALSE(error) << error.message();
    return read_journal(file);
  }

  std::filesystem::path path_;
  std::string journal_;
  // Where the header and each record end.
  std::vector<std::size_t> record_ends_;
};

TEST_F(JournalFormatTest, ReadsBackWhatWasWritten) {
  const Contents contents = read(journal_);
  EXPECT_EQ(contents.damage, "");
  EXPECT_FALSE(contents.torn);
  ASSERT_EQ(contents.records.size(), 4u);
  const auto& file = std::get<FileRecord>(contents.records[0]);
  EXPECT_EQ(file.number, 1u);
  EXPECT_TRUE(file.existed);
  EXPECT_EQ(file.old_length, 0x20u);
  EXPECT_EQ(file.old_mode, 0644u);
  EXPECT_EQ(file.path, "/data/c.bin");
  const auto& bytes = std::get<BytesRecord>(contents.records[1]);
  EXPECT_EQ(bytes.file, 1u);
  EXPECT_EQ(bytes.offset, 0x10u);
  EXPECT_EQ(bytes.length, 5u);
  EXPECT_EQ(journal_.substr(bytes.position_in_journal, bytes.length), "aaaaa");
  EXPECT_FALSE(std::get<FileRecord>(contents.records[2]).existed);
  EXPECT_EQ(std::get<FolderRecord>(contents.records[3]).path, "/data/RipDir");
}

// A run killed while it wrote its journal leaves any prefix of it.
TEST_F(JournalFormatTest, AnyCutIsATornEndWithTheRecordsBeforeIt) {
  for (std::size_t length = 0; length < journal_.size(); ++length) {
    const Contents contents = read(journal_.substr(0, length));
    EXPECT_EQ(contents.damage, "") << length;
    const auto whole = static_cast<std::size_t>(
        std::ranges::count_if(record_ends_, [length](std::size_t end) { return end <= length; }));
    // The header is no record.
    EXPECT_EQ(contents.records.size(), whole == 0 ? 0 : whole - 1) << length;
    EXPECT_EQ(contents.torn, std::ranges::find(record_ends_, length) == record_ends_.end())
        << length;
  }
}

// A loss of power can leave zeros where the end of the journal was to be.
TEST_F(JournalFormatTest, ZerosAfterTheLastRecordAreATornEnd) {
  for (std::size_t cut : {record_ends_[1] + 3, record_ends_[2], record_ends_[3] - 1}) {
    const Contents contents = read(journal_.substr(0, cut) + std::string(100, '\0'));
    EXPECT_EQ(contents.damage, "") << cut;
    EXPECT_TRUE(contents.torn) << cut;
  }
}

TEST_F(JournalFormatTest, DamageBeforeTheEndRefusesTheWholeJournal) {
  for (std::size_t at : {std::size_t{0}, std::size_t{9}, std::size_t{16}, record_ends_[0] + 2,
                         record_ends_[0] + 30, record_ends_[1] + 26, record_ends_[2] + 9}) {
    std::string damaged = journal_;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x40);
    const Contents contents = read(damaged);
    EXPECT_NE(contents.damage, "") << at;
    EXPECT_TRUE(contents.records.empty()) << at;
  }
}

TEST_F(JournalFormatTest, BytesOfAFileItNeverNamedAreDamage) {
  std::vector<std::byte> bytes(kBytesRecordOverhead + 1);
  seal_bytes_record(bytes, 7, 0);
  append(bytes);
  append(folder_record({"/data/more"}));
  EXPECT_NE(read(journal_).damage, "");
}

}  // namespace
}  // namespace quilbor::journal_format
