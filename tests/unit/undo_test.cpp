#include "journal/undo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "captured.h"
#include "journal/crc32c.h"
#include "journal/journal_format.h"
#include "platform/platform.h"
#include "runner/run.h"
#include "scratch.h"

namespace quilbor::journal {
namespace {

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
    folder_ = testing::scratch_folder();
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

  io::DiskFiles disk_;
  std::filesystem::path folder_;
};

// Journals that a run of the last version left are still played back.
TEST_F(UndoTest, PlaysBackAJournalOfVersion1) {
  const std::string journal =
      write_journal(version1_journal(format::kThisSystem, (folder_ / "c.bin").string(), 4, "ch"));
  EXPECT_EQ(undo_journal(disk_, journal, {}), UndoOutcome::Undone);
  EXPECT_EQ(container(), "chan");
  EXPECT_FALSE(std::filesystem::exists(journal));
}

// Journals before version 3 name files in the system's code page, in which
// Windows no longer reads names: their names are read so still. On Linux
// names are bytes in every version.
TEST_F(UndoTest, ReadsAnOlderJournalsNamesInTheSystemsCodePage) {
  const std::string in_code_page = (folder_ / "caf").string() + "\xE9.bin";
  std::string name = in_code_page;
  platform::to_names_form(name);
  const auto contents = [&name] {
    std::error_code error;
    platform::File file =
        platform::open(name,
                       {platform::Access::Read, platform::Share::ReadWrite,
                        platform::Creation::OpenExisting, platform::Attributes::Keep},
                       error);
    std::string bytes(8, '\0');
    bytes.resize(platform::read(file, 0, std::as_writable_bytes(std::span(bytes))).bytes);
    return bytes;
  };
  {
    std::error_code error;
    platform::File file =
        platform::open(name,
                       {platform::Access::Write, platform::Share::Read,
                        platform::Creation::CreateNew, platform::Attributes::Keep},
                       error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_FALSE(platform::write(file, 0, std::as_bytes(std::span("changed", 7))).error);
  }
  const std::string journal =
      write_journal(version1_journal(format::kThisSystem, in_code_page, 4, "ch"));
  EXPECT_EQ(undo_journal(disk_, journal, {}), UndoOutcome::Undone);
  EXPECT_EQ(contents(), "chan");
}

// What a journal of version 1 says its run made it names by path alone,
// which proves nothing: the bytes go back, and what is at those paths is
// removed only when forced.
TEST_F(UndoTest, AJournalOfVersion1RemovesNothingUnlessForced) {
  const std::filesystem::path made = folder_ / "made.bin";
  std::ofstream(made, std::ios::binary) << "anyone's";
  std::string bytes = version1_journal(format::kThisSystem, (folder_ / "c.bin").string(), 4, "ch");
  const std::size_t start = bytes.size();
  put(bytes, 1, 4);
  put(bytes, 20 + made.string().size(), 4);
  put(bytes, 2, 4);
  put(bytes, 0, 4);
  put(bytes, 0, 8);
  put(bytes, 0, 4);
  bytes += made.string();
  put_checksum(bytes, start);
  const std::string journal = write_journal(bytes);
  testing::Console console;
  EXPECT_EQ(testing::captured([&] { return undo_journal(disk_, journal, {}); }, console),
            UndoOutcome::Failed);
  EXPECT_NE(console.err.find("made.bin: not proven to be made by the run; left as it is (--force "
                             "removes it)"),
            std::string::npos)
      << console.err;
  EXPECT_EQ(container(), "chan");
  EXPECT_TRUE(std::filesystem::exists(made));
  EXPECT_EQ(undo_journal(disk_, journal, {.force = true}), UndoOutcome::Undone);
  EXPECT_FALSE(std::filesystem::exists(made));
  EXPECT_FALSE(std::filesystem::exists(journal));
}

// A run holds its journal locked until it ends, and an undo until it has
// played it back: another undo meanwhile touches nothing.
TEST_F(UndoTest, RefusesAJournalThatARunOrAnotherUndoHolds) {
  const std::string journal =
      write_journal(version1_journal(format::kThisSystem, (folder_ / "c.bin").string(), 4, "ch"));
  {
    std::error_code error;
    platform::File held =
        platform::open(journal,
                       {platform::Access::Read, platform::Share::ReadWrite,
                        platform::Creation::OpenExisting, platform::Attributes::Keep},
                       error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_FALSE(platform::lock(held));
    testing::Console console;
    EXPECT_EQ(testing::captured([&] { return undo_journal(disk_, journal, {}); }, console),
              UndoOutcome::Refused);
    EXPECT_EQ(console.err, "quilbor: " + journal +
                               ": in use by a run that has not ended, or by another undo; "
                               "nothing was undone\n");
    EXPECT_EQ(container(), "changed");
  }
  EXPECT_EQ(undo_journal(disk_, journal, {}), UndoOutcome::Undone);
  EXPECT_EQ(container(), "chan");
}

// Its modes would mean other things here.
TEST_F(UndoTest, RefusesAJournalOfAnotherSystem) {
  const std::string journal = write_journal(
      version1_journal(format::kThisSystem == format::System::Posix ? format::System::Windows
                                                                    : format::System::Posix,
                       (folder_ / "c.bin").string(), 3, "c"));
  EXPECT_EQ(undo_journal(disk_, journal, {}), UndoOutcome::Refused);
  EXPECT_EQ(container(), "changed");
  EXPECT_TRUE(std::filesystem::exists(journal));
}

// Every file below `folder`: its kind, mode and bytes.
std::map<std::string, std::string> files_in(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const auto status = entry.symlink_status();
    std::string seen = std::to_string(static_cast<int>(status.type())) + " " +
                       std::to_string(static_cast<unsigned>(status.permissions())) + " ";
    if (status.type() == std::filesystem::file_type::regular) {
      std::ifstream stream(entry.path(), std::ios::binary);
      seen.append(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    files[entry.path().lexically_relative(folder).string()] = seen;
  }
  return files;
}

std::string bytes_of(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Journals of real runs, each damaged in every way one flipped bit or one
// cut can: every one either puts back every file, or is refused with
// nothing touched and the journal kept.
class JournalMutationTest : public ::testing::TestWithParam<std::vector<std::string>> {
 protected:
  void SetUp() override {
    folder_ = testing::scratch_folder();
    std::filesystem::create_directories(folder_ / "work");
    left_folder_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_ / "work");
    write("c.bin", "0123456789abcdefghijklmnopqrstuv");
    write("e.bin", "EXTERNAL");
    std::string script;
    for (const std::string& line : GetParam()) script += line + "\r\n";
    write("script.qbs", script);
    before_ = files_in(".");
    run_journalled();
  }
  void TearDown() override {
    std::filesystem::current_path(left_folder_);
    std::filesystem::remove_all(folder_);
  }

  static void write(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::string journal() const { return (folder_ / "j.qbj").string(); }

  // A new run, which leaves the files as `after_` and its journal in
  // `journal_`.
  void run_journalled() {
    std::filesystem::remove(journal());
    testing::Console console;
    ASSERT_EQ(testing::captured(
                  [&] { return run_script(disk_, "script.qbs", {.journal = journal()}); }, console),
              kSucceeded);
    after_ = files_in(".");
    journal_ = bytes_of(journal());
  }

  // Plays back `damage` done to the journal of the run.
  void expect_restored_or_refused(const std::function<std::string(std::string)>& damage,
                                  const std::string& what) {
    const std::string damaged = damage(journal_);
    write(journal(), damaged);
    testing::Console console;
    const UndoOutcome outcome =
        testing::captured([&] { return undo_journal(disk_, journal(), {}); }, console);
    if (outcome == UndoOutcome::Undone || outcome == UndoOutcome::UndoneUnfinished) {
      EXPECT_TRUE(files_in(".") == before_) << what;
      EXPECT_FALSE(std::filesystem::exists(journal())) << what;
      run_journalled();
      return;
    }
    EXPECT_EQ(outcome, UndoOutcome::Refused) << what;
    EXPECT_NE(console.err, "") << what << ": refused without a word";
    EXPECT_TRUE(files_in(".") == after_) << what;
    EXPECT_EQ(bytes_of(journal()), damaged) << what;
  }

  io::DiskFiles disk_;
  std::filesystem::path folder_;
  std::filesystem::path left_folder_;
  std::map<std::string, std::string> before_;
  std::map<std::string, std::string> after_;
  std::string journal_;
};

// Every bit on Linux; on Windows, where each undo costs many times more
// under Wine, one bit of every byte, a bit further each byte: every record
// and field is still damaged in each of its bytes.
int bits_per_byte() { return platform::kModes == platform::Modes::WindowsAttributes ? 1 : 8; }

TEST_P(JournalMutationTest, EveryFlippedBitAndEveryCutIsPutBackOrRefused) {
  const std::size_t size = journal_.size();
  for (std::size_t at = 0; at < size; ++at) {
    for (int n = 0; n < bits_per_byte(); ++n) {
      const int bit = (n + static_cast<int>(at)) % 8;
      expect_restored_or_refused(
          [&](std::string bytes) {
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
            return bytes;
          },
          "bit " + std::to_string(bit) + " of byte " + std::to_string(at));
    }
  }
  for (std::size_t length = 0; length < size; ++length) {
    expect_restored_or_refused([&](std::string bytes) { return bytes.substr(0, length); },
                               "cut at " + std::to_string(length));
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, JournalMutationTest,
                         ::testing::Values(std::vector<std::string>{"Insert c.bin e.bin 2 3",
                                                                    "RIPDATA c.bin new.bin 0 4"},
                                           std::vector<std::string>{"RIPRAWPIC c.bin p 0 10",
                                                                    "Clear c.bin 41 1E 8"}));

}  // namespace
}  // namespace quilbor::journal
