/*
 * Checks the journal's binary format by writing one fixed journal with the format's record
 * builders and reading it back from a real file through read_journal. SetUp builds a header, then
 * a plan of one file, one bytes, one zeros and two meant records closed by a seal, then two made
 * records, a left record and an end, noting where each piece ends. The tests cut, pad, flip or
 * extend those bytes and check what Contents reports: its records, and whether the journal is
 * torn, finished, damaged, no journal at all, or has an undo begun. Each read first overwrites the
 * one scratch file.
 */
#include "journal/journal_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "journal/crc32c.h"
#include "scratch.h"

namespace quilbor::journal::format {
namespace {

// Views a builder's byte vector as a std::string so it can be joined with the journal text, zero
// bytes included.
std::string text(const std::vector<std::byte>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

class JournalFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = testing::scratch_folder();
    append(header(System::Posix));
    append(file_record({1, {"/data/c.bin", true, 0x20, 0644, {7, 8}, 77}}));
    // The bytes record is built by hand: a buffer of the fixed record overhead plus five payload
    // bytes, with the 'a's placed after the record head and the bytes head, and then sealed for
    // file 1 at offset 0x10.
    std::vector<std::byte> bytes(kBytesRecordOverhead + 5);
    for (std::size_t i = 0; i < 5; ++i) bytes[kRecordHead + kBytesHead + i] = std::byte{'a'};
    seal_bytes_record(bytes, 1, 0x10);
    append(bytes);
    append(zeros_record({1, 0x18, 8}));
    append(meant_record({MadeKind::File, "/data/new.bin", "/data/.quilbor-0123456789abcdef-1"}));
    append(meant_record({MadeKind::Folder, "/data/RipDir", "/data/.quilbor-0123456789abcdef-2"}));
    // The seal is given the journal's length before it, which is where the seal itself starts.
    append(seal_record(journal_.size()));
    // Everything before seal_end_ is the plan: the cut tests expect damage for shorter prefixes,
    // and a torn or whole end for longer ones.
    seal_end_ = journal_.size();
    append(made_record({MadeKind::Folder, {7, 9}, "/data/RipDir"}));
    append(made_record({MadeKind::File, {7, 10}, "/data/new.bin"}));
    append(left_record({{7, 10}, 0x40, 1234, "/data/new.bin"}));
    append(end_record(1));
  }
  void TearDown() override { std::filesystem::remove(path_); }

  // Each call notes the new end, so record_ends_ gets 11 offsets: the header, the file, bytes,
  // zeros and two meant records, the seal at index 6, two made records, left and end.
  void append(const std::vector<std::byte>& bytes) {
    journal_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    record_ends_.push_back(journal_.size());
  }

  // Truncates and rewrites the scratch file with the given bytes, then opens it through
  // io::DiskFiles so read_journal reads from disk. A failed open is reported as a test failure,
  // but the read still runs.
  Contents read(std::string_view bytes) const {
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::error_code error;
    io::DiskFiles disk;
    io::OpenFile file = disk.open(path_.string(), io::FileAccessKind::AsItIs, error);
    EXPECT_FALSE(error) << error.message();
    return read_journal(disk, file);
  }

  std::filesystem::path path_;
  std::string journal_;
  // Where the header and each record end.
  std::vector<std::size_t> record_ends_;
  std::size_t seal_end_ = 0;
};

TEST_F(JournalFormatTest, ReadsBackWhatWasWritten) {
  const Contents contents = read(journal_);
  EXPECT_TRUE(contents.can_be_played_back()) << contents.damage;
  EXPECT_FALSE(contents.torn);
  EXPECT_TRUE(contents.finished);
  // Of the 11 pieces written, the header, seal and end give no record, which leaves 8.
  ASSERT_EQ(contents.records.size(), 8u);
  const auto& file = std::get<FileRecord>(contents.records[0]);
  EXPECT_EQ(file.number, 1u);
  EXPECT_TRUE(file.before.existed);
  EXPECT_EQ(file.before.length, 0x20u);
  EXPECT_EQ(file.before.mode, 0644u);
  EXPECT_EQ(file.before.identity, (platform::FileIdentity{7, 8}));
  EXPECT_EQ(file.before.modification_time, 77u);
  EXPECT_EQ(file.before.path, "/data/c.bin");
  const auto& bytes = std::get<BytesRecord>(contents.records[1]);
  EXPECT_EQ(bytes.file, 1u);
  EXPECT_EQ(bytes.offset, 0x10u);
  EXPECT_EQ(bytes.length, 5u);
  // The record gives its payload's offset in the journal, and the five bytes found there must be
  // the 'a's written in SetUp.
  EXPECT_EQ(journal_.substr(static_cast<std::size_t>(bytes.position_in_journal), bytes.length),
            "aaaaa");
  const auto& zeros = std::get<ZerosRecord>(contents.records[2]);
  EXPECT_EQ(zeros.offset, 0x18u);
  EXPECT_EQ(zeros.length, 8u);
  const auto& meant = std::get<MeantRecord>(contents.records[3]);
  EXPECT_EQ(meant.kind, MadeKind::File);
  EXPECT_EQ(meant.path, "/data/new.bin");
  EXPECT_EQ(meant.temporary, "/data/.quilbor-0123456789abcdef-1");
  EXPECT_EQ(std::get<MeantRecord>(contents.records[4]).kind, MadeKind::Folder);
  EXPECT_EQ(std::get<MadeRecord>(contents.records[5]).kind, MadeKind::Folder);
  EXPECT_EQ(std::get<MadeRecord>(contents.records[6]).identity, (platform::FileIdentity{7, 10}));
  const auto& left = std::get<LeftRecord>(contents.records[7]);
  EXPECT_EQ(left.length, 0x40u);
  EXPECT_EQ(left.change_time, 1234u);
  EXPECT_EQ(left.path, "/data/new.bin");
}

// The plan is on the disk before the first change: a journal that ends
// inside it proves nothing about its run, and is refused. After the plan, a
// run that stopped leaves any prefix of what it was writing.
TEST_F(JournalFormatTest, ACutInsideThePlanIsDamageAndAfterItATornEnd) {
  // Tries every prefix from a bare header to one byte short of the whole, so each record is cut at
  // each of its bytes.
  for (std::size_t length = kHeaderSize; length < journal_.size(); ++length) {
    const Contents contents = read(journal_.substr(0, length));
    const bool whole = std::ranges::find(record_ends_, length) != record_ends_.end();
    if (length < seal_end_) {
      EXPECT_NE(contents.damage, "") << length;
      EXPECT_TRUE(contents.records.empty()) << length;
      continue;
    }
    EXPECT_EQ(contents.damage, "") << length;
    EXPECT_FALSE(contents.finished) << length;
    EXPECT_EQ(contents.torn, !whole) << length;
    // Counts the pieces wholly inside the prefix. For example, a cut right after the first made
    // record has 8 ends at or below it, which leaves 6 records.
    const auto records = static_cast<std::size_t>(
        std::ranges::count_if(record_ends_, [length](std::size_t end) { return end <= length; }));
    // The header and the seal are no records.
    EXPECT_EQ(contents.records.size(), records - 2) << length;
  }
}

// A loss of power can leave zeros where the end of the journal was to be.
TEST_F(JournalFormatTest, ZerosWhereTheRestWasNeverWrittenAreATornEndAfterThePlan) {
  // The cuts fall three bytes into the first made record, just after the second made record, and
  // four bytes before the left record ends. Each is padded with 100 zero bytes.
  for (std::size_t cut : {record_ends_[7] + 3, record_ends_[8], record_ends_[9] - 4}) {
    const Contents contents = read(journal_.substr(0, cut) + std::string(100, '\0'));
    EXPECT_EQ(contents.damage, "") << cut;
    EXPECT_TRUE(contents.torn) << cut;
  }
  // The same padding five bytes into the first meant record lies inside the plan, so it is damage.
  EXPECT_NE(read(journal_.substr(0, record_ends_[3] + 5) + std::string(100, '\0')).damage, "");
}

// Every record has checksums of its own, the head's and the whole's: no
// flipped bit passes for a torn end.
TEST_F(JournalFormatTest, EveryFlippedBitIsDamage) {
  // Flips each bit of each byte in turn, header included. No single flip may leave a playable
  // journal or any record at all.
  for (std::size_t at = 0; at < journal_.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string damaged = journal_;
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
      const Contents contents = read(damaged);
      EXPECT_FALSE(contents.can_be_played_back()) << at << " bit " << bit;
      EXPECT_TRUE(contents.records.empty()) << at << " bit " << bit;
    }
  }
}

TEST_F(JournalFormatTest, WhatIsNoJournalIsToldApart) {
  // Empty input, a line of text, the eight bytes shown and 100 'x' bytes must each be reported as
  // no journal rather than as damage.
  for (const std::string& text :
       {std::string(), std::string("volume=7\n"), std::string("QBJOURNL"), std::string(100, 'x')}) {
    EXPECT_TRUE(read(text).not_a_journal) << text;
  }
}

TEST_F(JournalFormatTest, ARecordOutOfItsPlaceIsDamage) {
  // A second seal, and a record after the end that is no undo's mark.
  EXPECT_NE(read(journal_.substr(0, record_ends_[7]) + text(seal_record(record_ends_[7]))).damage,
            "");
  // A meant record after the end is refused, while the undo's marks tested below may follow it.
  EXPECT_NE(read(journal_ + text(meant_record({MadeKind::File, "/data/more", "/data/.m"}))).damage,
            "");
  // An undo marks the file it puts back only once it has marked its start.
  EXPECT_NE(read(journal_ + text(restoring_record({{7, 8}}))).damage, "");
  // After the end come an undo's start, a restoring, a restored and another restoring. The start
  // gives no record, so the 8 records grow by 3 to 11, with the restored mark at index 9.
  const Contents marked =
      read(journal_ + text(undoing_record()) + text(restoring_record({{7, 8}})) +
           text(restored_record({{7, 8}, 0x20, 99})) + text(restoring_record({{7, 10}})));
  EXPECT_TRUE(marked.can_be_played_back()) << marked.damage;
  EXPECT_TRUE(marked.undo_begun);
  ASSERT_EQ(marked.records.size(), 11u);
  const auto& restored = std::get<RestoredRecord>(marked.records[9]);
  EXPECT_EQ(restored.identity, (platform::FileIdentity{7, 8}));
  EXPECT_EQ(restored.length, 0x20u);
  EXPECT_EQ(restored.change_time, 99u);
  EXPECT_EQ(std::get<RestoringRecord>(marked.records[10]).identity,
            (platform::FileIdentity{7, 10}));
}

// Builds a move of file 1 with one nonzero byte in each of its four arrays, each at a different
// index, so a reader that mixed up the arrays fails the comparisons below.
MovedRecord a_move(std::uint64_t from, std::uint64_t to, std::uint64_t length) {
  MovedRecord moved{.file = 1, .from = from, .to = to, .length = length};
  moved.outside_before[0] = std::byte{1};
  moved.outside_after[1] = std::byte{2};
  moved.inside_before[2] = std::byte{3};
  moved.inside_after[31] = std::byte{4};
  return moved;
}

// A move's passes and an undo's marks of them: read back where they belong,
// after the plan and after the undo's start, which may follow a run that
// had not finished; damage anywhere else, or where they name what is not.
TEST_F(JournalFormatTest, MovesAndTheUndosMarksOfThemReadBackWhereTheyBelong) {
  const std::string plan = journal_.substr(0, seal_end_);
  const std::string move = text(moved_record(a_move(0x10, 0x14, 0x8)));
  // The mark names the move by seal_end_, the offset where the moved record starts, and names file
  // 1.
  const std::string mark = text(unmoved_record({1, true, seal_end_}));
  const std::string undoing = text(undoing_record());
  const Contents marked = read(plan + move + undoing + mark);
  ASSERT_TRUE(marked.can_be_played_back()) << marked.damage;
  EXPECT_FALSE(marked.finished);
  EXPECT_TRUE(marked.undo_begun);
  EXPECT_EQ(marked.whole_length, (plan + move + undoing + mark).size());
  // Five plan records, the move and the mark. The undo's start gives no record.
  ASSERT_EQ(marked.records.size(), 7u);
  const auto& moved = std::get<MovedRecord>(marked.records[5]);
  const MovedRecord written = a_move(0x10, 0x14, 0x8);
  EXPECT_EQ(moved.file, 1u);
  EXPECT_EQ(moved.from, 0x10u);
  EXPECT_EQ(moved.to, 0x14u);
  EXPECT_EQ(moved.length, 0x8u);
  EXPECT_EQ(moved.position, seal_end_);
  EXPECT_EQ(moved.outside_before, written.outside_before);
  EXPECT_EQ(moved.outside_after, written.outside_after);
  EXPECT_EQ(moved.inside_before, written.inside_before);
  EXPECT_EQ(moved.inside_after, written.inside_after);
  const auto& unmoved = std::get<UnmovedRecord>(marked.records[6]);
  EXPECT_TRUE(unmoved.including);
  EXPECT_EQ(unmoved.moved, seal_end_);
  // A mark cut short: the marks go where the last whole record ends.
  const Contents cut = read(plan + move + undoing + mark.substr(0, 9));
  EXPECT_TRUE(cut.can_be_played_back()) << cut.damage;
  EXPECT_EQ(cut.whole_length, (plan + move + undoing).size());

  const std::string at_move = " at byte " + std::to_string(seal_end_);
  const std::string at_mark = " at byte " + std::to_string((plan + move + undoing).size());
  // Each damaged journal is paired with the exact message read_journal must give, naming the byte
  // where the bad record starts. The valid move shifts 8 bytes by 4. The refused ones shift by
  // nothing, shift by their whole length, have no length, or are 0x100001 bytes long. The unknown
  // marks name an offset where no move starts, or file 2.
  const struct {
    std::string journal;
    std::string damage;
  } damaged[] = {
      {journal_.substr(0, seal_end_ - 24) + move,
       "a record out of its place at byte " + std::to_string(seal_end_ - 24)},
      {plan + text(moved_record(a_move(0x10, 0x10, 0x8))), "a move out of its bounds" + at_move},
      {plan + text(moved_record(a_move(0x10, 0x18, 0x8))), "a move out of its bounds" + at_move},
      {plan + text(moved_record(a_move(0x10, 0x14, 0))), "a move out of its bounds" + at_move},
      {plan + text(moved_record(a_move(0, 0x14, 0x100001))), "a move out of its bounds" + at_move},
      {plan + move + undoing + text(unmoved_record({1, true, seal_end_ + 1})),
       "an undo's mark of an unknown move" + at_mark},
      {plan + move + undoing + text(unmoved_record({2, false, seal_end_})),
       "an undo's mark of an unknown move" + at_mark},
      {plan + move + mark,
       "a record out of its place at byte " + std::to_string((plan + move).size())},
      {plan + move + undoing + text(made_record({MadeKind::File, {7, 10}, "/data/new.bin"})),
       "a record out of its place" + at_mark},
  };
  for (const auto& [bytes, damage] : damaged) EXPECT_EQ(read(bytes).damage, damage) << damage;
  // Version 5 knew no moves.
  std::vector<std::byte> head = header(System::Posix);
  // Byte 8 is set to 5, and the crc32c of the first 20 bytes is rewritten little-endian into bytes
  // 20 to 23. The header still passes its checksum, so only the version differs.
  head[8] = std::byte{5};
  const std::uint32_t sum = crc32c(0, std::span(head).first(20));
  for (std::size_t i = 0; i < 4; ++i) head[20 + i] = static_cast<std::byte>(sum >> (8 * i));
  EXPECT_EQ(read(text(head) + plan.substr(kHeaderSize) + move).damage,
            "an unknown record" + at_move);
}

// An older journal knows none of the records that came later.
TEST_F(JournalFormatTest, AVersion3JournalHoldsNoRecordOfLaterVersions) {
  std::vector<std::byte> head = header(System::Posix);
  // The same rewritten header with 3: the records written after it must then read as damage.
  head[8] = std::byte{3};
  const std::uint32_t sum = crc32c(0, std::span(head).first(20));
  for (std::size_t i = 0; i < 4; ++i) head[20 + i] = static_cast<std::byte>(sum >> (8 * i));
  EXPECT_NE(read(text(head) + journal_.substr(kHeaderSize)).damage, "");
}

TEST(TemporaryNameTest, LiesBesideWhatItIsMadeFor) {
  // The name is placed in the path's parent folder, joined by the platform separator, and built
  // from the given key and number.
  EXPECT_EQ(temporary_name("/data/RipDir", "0123456789abcdef", 3),
            "/data" + std::string(1, platform::kSeparator) + ".quilbor-0123456789abcdef-3");
}

}  // namespace
}  // namespace quilbor::journal::format
