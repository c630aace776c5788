// RIPRAWPIC and INSRAWPIC: a picture's three levels out into "RipDir", and
// levels 0 and 1 back in from "InsRip".
#include <filesystem>
#include <string>

#include "harness.h"

namespace quilbor::e2e {
namespace {

// Adds `level()` to the scratch fixture, so each test can read a level file back by folder, base
// name and level number.
class RawPictureTest : public ScratchTest {
 protected:
  // Builds "<folder>/<base>-<number>.raw" and reads it, so that level("RipDir", "pic", 1) reads
  // RipDir/pic-1.raw; a base such as "art/pic" reaches into a subfolder.
  std::string level(std::string_view folder, std::string_view base, int number) const {
    return read_file(std::string(folder) + "/" + std::string(base) + "-" + std::to_string(number) +
                     ".raw");
  }
};

// One RIPRAWPIC range and the exact bytes expected in each of its three level files.
struct LevelCase {
  std::string numbers;  // offset and size, as a line gives them
  // Index n holds the expected contents of RipDir/pic-n.raw; an empty string means the level file
  // exists but is empty.
  std::string levels[3];
};

// Names each instance by its numbers, so a failing case shows which range it ripped.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.numbers; }

class RipRawPictureTest : public RawPictureTest, public ::testing::WithParamInterface<LevelCase> {};

// Rips from a 36-byte container whose bytes are their own labels, so each expected level string
// shows where in the container it came from.
TEST_P(RipRawPictureTest, WritesTheThreeLevels) {
  const std::string container = "0123456789abcdefghijklmnopqrstuvwxyz";
  write_file("c.bin", container);
  // Older level files, longer than any level here: nothing of them stays.
  for (const char* name : {"RipDir/pic-0.raw", "RipDir/pic-1.raw", "RipDir/pic-2.raw"}) {
    write_file(name, "an older level file, longer than any level");
  }
  // Every case succeeds and prints one RIPPED, including sizes that reach past the container's
  // end.
  expect_run(run_script({"RIPRAWPIC c.bin pic " + GetParam().numbers}), 0, "RIPPED\r\n");
  for (int number = 0; number < 3; ++number) {
    // The level number is streamed so that a failure names the level that differed.
    EXPECT_EQ(level("RipDir", "pic", number), GetParam().levels[number]) << number;
  }
  // Ripping only reads the container.
  EXPECT_EQ(read_file("c.bin"), container);
}

// Level n is level 0's length divided by 4 to the n, rounded down, and the levels follow one
// another: "2 4" gives 4, 1 and 0 bytes from offset 2, so "2345", "6" and "". Level 0 is cut at
// the container's end first: "1C 20" leaves 36 - 28 = 8 bytes, so level 1 has 2 bytes, which lie
// past the end and are zeros, and level 2 has 8/16 = 0.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RipRawPictureTest,
    ::testing::Values(LevelCase{"2 0", {"", "", ""}}, LevelCase{"2 3", {"234", "", ""}},
                      LevelCase{"2 4", {"2345", "6", ""}},
                      // 19 bytes give levels of 19, 4 and 1.
                      LevelCase{"1 13", {"123456789abcdefghij", "klmn", "o"}},
                      // Level 0 cut at the container's end; the lower levels
                      // keep the lengths it gives them, zeros past the end.
                      LevelCase{"14 20",
                                {"klmnopqrstuvwxyz", std::string(4, '\0'), std::string(1, '\0')}},
                      LevelCase{"1C 20", {"stuvwxyz", std::string(2, '\0'), ""}},
                      LevelCase{"10 10", {"ghijklmnopqrstuv", "wxyz", std::string(1, '\0')}},
                      // Sizes of 2 GiB and more are cut like any other.
                      LevelCase{"20 80000000", {"wxyz", std::string(1, '\0'), ""}},
                      LevelCase{"1E FFFFFFFFFFFFFFFF", {"uvwxyz", std::string(1, '\0'), ""}}));

// Level 0 here is 0x400 bytes at 0x100 and level 1 is 0x100 bytes right after it, so a rip and
// reinsert cover exactly 0x100 to 0x600.
TEST_F(RawPictureTest, RipAndReinsertLeaveTheContainerAsItWas) {
  const std::string container = pattern(0x1000, 1);
  write_file("c.bin", container);
  expect_run(run_script({"RIPRAWPIC c.bin pic 100 400"}), 0, "RIPPED\r\n");
  // INSRAWPIC reads from InsRip, not RipDir, so the two levels it inserts are copied across; level
  // 2 is not needed.
  std::filesystem::create_directory(path("InsRip"));
  for (const char* name : {"pic-0.raw", "pic-1.raw"}) {
    std::filesystem::copy_file(path("RipDir") / name, path("InsRip") / name);
  }
  write_file("c.bin", pattern(0x1000, 2));
  expect_run(run_script({"INSRAWPIC c.bin pic 100 400"}), 0, "INSERTED\r\nMIPMAP INSERTED\r\n");
  std::string expected = pattern(0x1000, 2);
  // The range is 0x500 bytes: level 0's 0x400 plus level 1's 0x100, taken from the container they
  // were ripped from.
  expected.replace(0x100, 0x500, container.substr(0x100, 0x500));
  EXPECT_EQ(read_file("c.bin"), expected);

  // Reinserting into the original container must leave every byte as it was.
  write_file("c.bin", container);
  expect_run(run_script({"INSRAWPIC c.bin pic 100 400"}), 0, "INSERTED\r\nMIPMAP INSERTED\r\n");
  EXPECT_EQ(read_file("c.bin"), container);
}

// Level 0 goes at offset 4 and level 1 right after it at 0xC; pic-2.raw is present but never read.
// 4 + 8 + 2 + 0x12 = 0x20, so the length does not change.
TEST_F(RawPictureTest, InsertsLevelsZeroAndOneOnly) {
  write_file("c.bin", std::string(0x20, '.'));
  write_file("InsRip/pic-0.raw", "AAAAAAAA");
  write_file("InsRip/pic-1.raw", "BB");
  write_file("InsRip/pic-2.raw", "C");
  expect_run(run_script({"INSRAWPIC c.bin pic 4 8"}), 0, "INSERTED\r\nMIPMAP INSERTED\r\n");
  EXPECT_EQ(read_file("c.bin"), "....AAAAAAAABB" + std::string(0x12, '.'));
}

// Level 1 alone still lands at offset plus size, 4 + 8 = 0xC, and only MIPMAP INSERTED is printed.
TEST_F(RawPictureTest, InsertsLevelOneAloneAtItsPlace) {
  write_file("c.bin", std::string(0x20, '.'));
  write_file("InsRip/pic-1.raw", "BB");
  expect_run(run_script({"INSRAWPIC c.bin pic 4 8"}), 0, "MIPMAP INSERTED\r\n");
  EXPECT_EQ(read_file("c.bin"), "............BB" + std::string(0x12, '.'));
}

// When both level files are missing, one diagnostic names both paths and nothing is written.
TEST_F(RawPictureTest, NoLevelFileToInsertFailsTheLine) {
  write_file("c.bin", "0123456789");
  expect_run(run_script({"INSRAWPIC c.bin pic 2 4"}), 1, "",
             {diagnostic(1, native("InsRip/pic-0.raw") + " and " + native("InsRip/pic-1.raw"),
                         "neither level file exists; nothing was inserted")});
  EXPECT_EQ(read_file("c.bin"), "0123456789");
}

TEST_F(RawPictureTest, ALevelFileOfTheWrongLengthIsSkippedWithADiagnostic) {
  write_file("c.bin", std::string(0x20, '.'));
  write_file("InsRip/pic-0.raw", "AAAAAAAAA");
  write_file("InsRip/pic-1.raw", "B");
  write_file("InsRip/ok-0.raw", "AAAAAAA");
  write_file("InsRip/ok-1.raw", "BB");
  expect_run(run_script({"INSRAWPIC c.bin pic 4 8", "INSRAWPIC c.bin ok 4 8"}), 1,
             "MIPMAP INSERTED\r\n",
             {diagnostic(1, native("InsRip/pic-0.raw"), "length 0x9 is not the level's 0x8"),
              diagnostic(1, native("InsRip/pic-1.raw"), "length 0x1 is not the level's 0x2"),
              diagnostic(2, native("InsRip/ok-0.raw"), "length 0x7 is not the level's 0x8")});
  EXPECT_EQ(read_file("c.bin"), "............BB" + std::string(0x12, '.'));
}

TEST_F(RawPictureTest, EmptyLevelsOfASizeZeroPictureAreInserted) {
  write_file("c.bin", "....");
  write_file("InsRip/pic-0.raw", "");
  write_file("InsRip/pic-1.raw", "");
  expect_run(run_script({"INSRAWPIC c.bin pic 2 0", "INSRAWPIC c.bin pic 1 3"}), 1,
             "INSERTED\r\nMIPMAP INSERTED\r\nMIPMAP INSERTED\r\n",
             {diagnostic(2, native("InsRip/pic-0.raw"), "length 0x0 is not the level's 0x3")});
  EXPECT_EQ(read_file("c.bin"), "....");
}

// A size of 0x10 at offset 6 of a 10-byte file cuts level 0 to 4 bytes. Level 1, 4/4 = 1 byte,
// then lands at offset 10 and grows the file to 11 bytes.
TEST_F(RawPictureTest, LevelOneOfAPictureCutAtTheEndLengthensTheContainer) {
  write_file("c.bin", "0123456789");
  write_file("InsRip/pic-0.raw", "AAAA");
  write_file("InsRip/pic-1.raw", "B");
  expect_run(run_script({"INSRAWPIC c.bin pic 6 10"}), 0, "INSERTED\r\nMIPMAP INSERTED\r\n");
  EXPECT_EQ(read_file("c.bin"), "012345AAAAB");
}

// The offset is checked before any level file. The size-0 insert would otherwise match its empty
// pic-0.raw, yet it is turned away too.
TEST_F(RawPictureTest, AnOffsetPastTheEndIsTurnedAwayWithoutLevelFiles) {
  write_file("c.bin", "0123456789");
  write_file("InsRip/pic-0.raw", "");
  expect_run(run_script({"RIPRAWPIC c.bin pic B 1", "INSRAWPIC c.bin pic B 0"}), 1, "",
             {diagnostic(1, "c.bin", "offset 0xB lies past its end at 0xA"),
              diagnostic(2, "c.bin", "offset 0xB lies past its end at 0xA")});
  // A turned-away rip does not create RipDir.
  EXPECT_FALSE(std::filesystem::exists(path("RipDir")));
  EXPECT_EQ(read_file("c.bin"), "0123456789");
}

// A caret in a base name becomes a space and a backslash becomes a folder separator. RipDir/art
// must already exist, and a size of 4 leaves level 2 empty.
TEST_F(RawPictureTest, BaseNamesTakeCaretsAndFolders) {
  write_file("c.bin", "0123456789abcdef");
  std::filesystem::create_directories(path("RipDir/art"));
  expect_run(run_script({"RIPRAWPIC c.bin my^pic 0 4", "RIPRAWPIC c.bin art\\pic 4 4"}), 0,
             "RIPPED\r\nRIPPED\r\n");
  EXPECT_EQ(level("RipDir", "my pic", 0), "0123");
  EXPECT_EQ(level("RipDir", "my pic", 1), "4");
  EXPECT_EQ(level("RipDir", "art/pic", 0), "4567");
  EXPECT_EQ(level("RipDir", "art/pic", 2), "");
}

// The missing RipDir/none makes each of the three levels fail on its own, and no RIPPED is
// printed.
TEST_F(RawPictureTest, LevelFilesThatCannotBeMadeAreReportedWithoutRipped) {
  write_file("c.bin", "0123456789abcdefghijklmnopqrstuv");
  expect_run(
      run_script({"RIPRAWPIC c.bin none\\pic 0 4"}), 1, "",
      {diagnostic(1, native("RipDir/none/pic-0.raw"), reason(std::errc::no_such_file_or_directory)),
       diagnostic(1, native("RipDir/none/pic-1.raw"), reason(std::errc::no_such_file_or_directory)),
       diagnostic(1, native("RipDir/none/pic-2.raw"),
                  reason(std::errc::no_such_file_or_directory))});
  // A level that can be made is still written.
  std::filesystem::create_directories(path("RipDir/pic-1.raw"));
  // A folder named pic-1.raw blocks level 1 only. Level 0 (16 bytes) and level 2 (the byte at 16 +
  // 4 = 0x14, "k") are still written, but the line fails and prints no RIPPED.
  expect_run(run_script({"RIPRAWPIC c.bin pic 0 10"}), 1, "",
             {diagnostic(1, native("RipDir/pic-1.raw"), reason(std::errc::is_a_directory))});
  EXPECT_EQ(level("RipDir", "pic", 0), "0123456789abcdef");
  EXPECT_EQ(level("RipDir", "pic", 2), "k");
}

// A plain file named RipDir makes every level fail with the system's not-a-directory reason.
TEST_F(RawPictureTest, AFileInTheWayOfRipDirStopsEveryLevel) {
  write_file("c.bin", "0123456789abcdef");
  write_file("RipDir", "a plain file");
  const std::string why = reason(std::errc::not_a_directory);
  expect_run(run_script({"RIPRAWPIC c.bin pic 0 4"}), 1, "",
             {diagnostic(1, native("RipDir/pic-0.raw"), why),
              diagnostic(1, native("RipDir/pic-1.raw"), why),
              diagnostic(1, native("RipDir/pic-2.raw"), why)});
}

// The second line rewrites all three files: level 0 is the 8 bytes from 0x10, level 1 is "op", and
// level 2 is truncated from the first line's "k" to empty.
TEST_F(RawPictureTest, TheSameBaseNameTwiceKeepsTheLaterLevels) {
  write_file("c.bin", "0123456789abcdefghijklmnopqrstuv");
  expect_run(run_script({"RIPRAWPIC c.bin pic 0 10", "RIPRAWPIC c.bin pic 10 8"}), 0,
             "RIPPED\r\nRIPPED\r\n");
  EXPECT_EQ(level("RipDir", "pic", 0), "ghijklmn");
  EXPECT_EQ(level("RipDir", "pic", 1), "op");
  EXPECT_EQ(level("RipDir", "pic", 2), "");
}

// The container is RipDir/c-0.raw, which is also level 0's output. All three levels match the
// original bytes ("klmn" and "o" follow "456789abcdefghij"), so the levels are read before level 0
// overwrites its own container.
TEST_F(RawPictureTest, ALevelFileThatIsTheContainerIsWrittenLast) {
  write_file("RipDir/c-0.raw", "0123456789abcdefghijklmnopqrstuv");
  expect_run(run_script({"RIPRAWPIC RipDir\\c-0.raw c 4 10"}), 0, "RIPPED\r\n");
  EXPECT_EQ(level("RipDir", "c", 0), "456789abcdefghij");
  EXPECT_EQ(level("RipDir", "c", 1), "klmn");
  EXPECT_EQ(level("RipDir", "c", 2), "o");
}

}  // namespace
}  // namespace quilbor::e2e
