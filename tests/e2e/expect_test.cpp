// Expect lines: a script checks the files it patches before it changes
// them, and stops at a check that does not hold.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace quilbor::e2e {
namespace {

// The game's file as a script's author had it, and the digests of its parts
// as sha256sum gives them.
const std::string kGame = pattern(0x3000, 7);

// Digest of all 0x3000 bytes, which the scripts check as "0 -1", a size of -1 reaching to the
// file's end.
const std::string kWhole = sha256(kGame);
// Script numbers are hexadecimal, so "100 200" names this range: 0x200 bytes starting at 0x100,
// the bytes 0x100 to 0x2FF.
const std::string kRange = sha256(kGame.substr(0x100, 0x200));
// The last 0x100 bytes, 0x2F00 to 0x2FFF; a size of -1 or of FFFFFFFFFFFFFFFF reaches them from
// 0x2F00.
const std::string kTail = sha256(kGame.substr(0x2F00));
// A digest that matches none of the ranges checked here, so an Expect line that carries it fails
// and its report shows the digest actually found.
const std::string kOther = sha256("another version");

// The suffix every mismatch report ends its found part with; it begins with "; " so it follows the
// found text directly.
std::string another_version(std::string_view file) {
  return "; the script was made for another version of " + std::string(file);
}

// Makes the digest's hex letters capitals; the cast to unsigned char keeps std::toupper defined
// for bytes above 0x7F.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The script-level report that follows a failed check at the 1-based script line given.
std::string stopped(std::size_t line) {
  return "the check of line " + std::to_string(line) + " failed; no later line was run";
}

// One case: its script lines, to which the test appends a Clear of c.bin, and what the run must
// print and leave behind.
struct ExpectCase {
  std::string name;
  std::vector<std::string> lines;
  // 0 when every check held and the appended Clear ran, 1 when a check stopped the run.
  int status;
  // What the lines print before the appended Clear; the test adds that Clear's "Cleared" itself.
  std::string console;
  // Reports expected from the run, in order.
  std::vector<Report> reports;
  // The game's file as the case finds it.
  std::string game = kGame;
  // c.bin afterwards: "A..." once the last line has run.
  std::string c_bin = "....";
};

// Lets gtest name a failing parameter by its case name instead of dumping the 0x3000-byte game
// contents.
void PrintTo(const ExpectCase& c, std::ostream* os) { *os << c.name; }

class ExpectTest : public ScratchTest, public ::testing::WithParamInterface<ExpectCase> {};

// After every check, a Clear of c.bin's first byte shows whether the lines
// after it ran. run() holds the dry run, the journal and its undo against
// the plain run, as for any line.
TEST_P(ExpectTest, HoldsOrStopsTheRun) {
  // The case's own version of the file, e.g. 0x2FFF bytes for AShorterFile or 0x3001 for
  // ALongerFile.
  write_file("game.dat", GetParam().game);
  // Made read-only so that the mode check at the end can show that no check changed it.
  make_read_only("game.dat");
  write_file("c.bin", "....");
  std::string script;
  // Each line ends in CR LF, the last one included.
  for (const std::string& line : GetParam().lines) script += line + "\r\n";
  // Writes 0x41 ('A') over one byte at offset 0 of c.bin; finding "A..." afterwards shows the run
  // got past every check.
  script += "Clear c.bin 41 0 1\r\n";
  write_file("script.qbs", script);
  const RunResult result = run({"script.qbs"});
  // A status of 0 is taken to mean the run reached the appended Clear.
  const bool went_on = GetParam().status == 0;
  // "Cleared" is expected only when the appended line ran; a stopped run prints just the case's
  // own console text.
  expect_run(result, GetParam().status, GetParam().console + (went_on ? "Cleared\r\n" : ""),
             GetParam().reports);
  // A stopped run leaves c.bin as the case says: "...." by default, ".B.." when an earlier Clear
  // wrote 0x42 at offset 1 before a later check failed.
  EXPECT_EQ(read_file("c.bin"), went_on ? "A..." : GetParam().c_bin);
  // A check reads, and resets no attribute.
  EXPECT_EQ(read_file("game.dat"), GetParam().game);
  // The mode the file was given stays 0444.
  EXPECT_EQ(mode_of("game.dat"), 0444u);
}

// Cases that hold and cases that fail. ARangePastItsEnd asks for 0x200 bytes at 0x2F00, which
// would end at 0x3100, past the 0x3000 end; its report adds that a decimal 200 would be 0xC8.
// ALongerFile's range from 0x2F00 runs to the end of 0x3001 bytes, so 0x101 bytes.
// "10000000000000000" is 17 hex digits, which is 2^64. "absent" stands in for a digest and is
// accepted only with "0 -1".
INSTANTIATE_TEST_SUITE_P(
    Checks, ExpectTest,
    ::testing::Values(
        ExpectCase{"TheWholeFile", {"Expect game.dat 0 -1 " + kWhole}, 0, "", {}},
        ExpectCase{"ARange", {"Expect game.dat 100 200 " + kRange}, 0, "", {}},
        ExpectCase{
            "ItsTailAndLength", {"Expect game.dat 2F00 FFFFFFFFFFFFFFFF " + kTail}, 0, "", {}},
        // Either case, and the keyword as every other is matched.
        ExpectCase{"TheKeywordAndDigitsInEitherCase",
                   {"EXPECTING game.dat 0x100 0x200 " + upper(kRange)},
                   0,
                   "",
                   {}},
        ExpectCase{"OtherBytes",
                   {"Expect game.dat 100 200 " + kOther},
                   1,
                   "",
                   {diagnostic(1, "game.dat",
                               "expected SHA-256 " + kOther + " of 0x200 bytes at 0x100, found " +
                                   kRange + another_version("game.dat")),
                    script_diagnostic("script.qbs", stopped(1))}},
        ExpectCase{
            "AShorterFile",
            {"Expect game.dat 0 -1 " + kWhole},
            1,
            "",
            {diagnostic(1, "game.dat",
                        "expected SHA-256 " + kWhole + " of its bytes from 0x0 to its end, found " +
                            sha256(kGame.substr(0, 0x2FFF)) + " of 0x2FFF bytes" +
                            another_version("game.dat")),
             script_diagnostic("script.qbs", stopped(1))},
            kGame.substr(0, 0x2FFF)},
        ExpectCase{"ALongerFile",
                   {"Expect game.dat 2F00 -1 " + kTail},
                   1,
                   "",
                   {diagnostic(1, "game.dat",
                               "expected SHA-256 " + kTail +
                                   " of its bytes from 0x2F00 to its end, found " +
                                   sha256(kGame.substr(0x2F00) + "x") + " of 0x101 bytes" +
                                   another_version("game.dat")),
                    script_diagnostic("script.qbs", stopped(1))},
                   kGame + "x"},
        ExpectCase{"AMissingFile",
                   {"Expect other.dat 0 -1 " + kWhole},
                   1,
                   "",
                   {diagnostic(1, "other.dat",
                               "expected it, found no such file" + another_version("other.dat")),
                    script_diagnostic("script.qbs", stopped(1))}},
        ExpectCase{"ARangePastItsEnd",
                   {"Expect game.dat 2F00 200 " + kTail},
                   1,
                   "",
                   {diagnostic(1, "game.dat",
                               "expected 0x200 bytes at 0x2F00, found its end at 0x3000" +
                                   another_version("game.dat") +
                                   "; 200 is read as hexadecimal (0x200); as a decimal number "
                                   "it would be 0xC8"),
                    script_diagnostic("script.qbs", stopped(1))}},
        ExpectCase{"ADigestOfTooFewDigits",
                   {"Expect game.dat 100 200 " + kRange.substr(1)},
                   1,
                   "",
                   {diagnostic(1, kRange.substr(1),
                               "not a SHA-256 digest of 64 hexadecimal digits, nor absent"),
                    script_diagnostic("script.qbs", stopped(1))}},
        ExpectCase{"ADigestThatIsNoNumber",
                   {"Expect game.dat 100 200 " + kRange.substr(0, 63) + "g"},
                   1,
                   "",
                   {diagnostic(1, kRange.substr(0, 63) + "g",
                               "not a SHA-256 digest of 64 hexadecimal digits, nor absent"),
                    script_diagnostic("script.qbs", stopped(1))}},
        ExpectCase{"NoDigest",
                   {"Expect game.dat 100 200"},
                   1,
                   "",
                   {diagnostic(1, "game.dat",
                               "no SHA-256 digest after the size; an Expect line needs its 64 "
                               "hexadecimal digits"),
                    script_diagnostic("script.qbs", stopped(1))}},
        ExpectCase{"ANumberWiderThan64Bits",
                   {"Expect game.dat 10000000000000000 1 " + kRange},
                   1,
                   "",
                   {diagnostic(1, "10000000000000000", "hexadecimal number wider than 64 bits"),
                    script_diagnostic("script.qbs", stopped(1))}},
        // Nothing at all is at the path, as before a script makes a file.
        ExpectCase{"NothingThere", {"Expect new.dat 0 -1 absent"}, 0, "", {}},
        ExpectCase{"NothingInAFolderThatIsNot", {"Expect no/new.dat 0 -1 ABSENT"}, 0, "", {}},
        ExpectCase{
            "AFileWhereNothingShouldBe",
            {"Expect game.dat 0 -1 absent"},
            1,
            "",
            {diagnostic(1, "game.dat",
                        "expected nothing there, found a file" + another_version("game.dat")),
             script_diagnostic("script.qbs", stopped(1))}},
        ExpectCase{
            "AFolderWhereNothingShouldBe",
            {"Expect . 0 -1 absent"},
            1,
            "",
            {diagnostic(1, ".", "expected nothing there, found a folder" + another_version(".")),
             script_diagnostic("script.qbs", stopped(1))}},
        // The dry run knows the file an earlier line makes.
        ExpectCase{
            "AFileAnEarlierLineMade",
            {"StoopidPatch made.dat game.dat 0 1 0", "Expect made.dat 0 -1 absent"},
            1,
            "",
            {diagnostic(2, "made.dat",
                        "expected nothing there, found a file" + another_version("made.dat")),
             script_diagnostic("script.qbs", stopped(2))}},
        ExpectCase{
            "AbsentOfARange",
            {"Expect new.dat 1 -1 absent"},
            1,
            "",
            {diagnostic(1, "new.dat", "an Expect line of absent covers the whole path: 0 -1"),
             script_diagnostic("script.qbs", stopped(1))}},
        // Lines too short to be checks are comments, as for every keyword.
        ExpectCase{"Comments", {"Expect the files to be right", "Expect game.dat 100"}, 0, "", {}},
        ExpectCase{
            "ALaterCheckAfterAChange",
            {"Expect game.dat 100 200 " + kRange, "Clear c.bin 42 1 1",
             "Expect game.dat 0 -1 " + kOther},
            1,
            "Cleared\r\n",
            {diagnostic(3, "game.dat",
                        "expected SHA-256 " + kOther + " of its bytes from 0x0 to its end, found " +
                            kWhole + " of 0x3000 bytes" + another_version("game.dat")),
             script_diagnostic("script.qbs", stopped(3))},
            kGame,
            ".B.."}));

using ExpectRunTest = ScratchTest;

TEST_F(ExpectRunTest, AnAtomicRunThatFailsACheckIsUndone) {
  write_file("game.dat", kGame);
  write_file("c.bin", "....");
  // The third line would make c.bin "AABB" had the run gone on.
  write_script({"Clear c.bin 41 0 2", "Expect game.dat 0 -1 " + kOther, "Clear c.bin 42 2 2"});
  expect_run(
      run({"--atomic", "script.qbs"}), 1, "Cleared\r\n",
      {diagnostic(2, "game.dat",
                  "expected SHA-256 " + kOther + " of its bytes from 0x0 to its end, found " +
                      kWhole + " of 0x3000 bytes" + another_version("game.dat")),
       script_diagnostic("script.qbs", stopped(2)),
       script_diagnostic("script.qbs", "line 2 failed; every change of this run was undone")});
  EXPECT_EQ(read_file("c.bin"), "....");
}

// What an earlier line writes from bytes a dry run does not read, it cannot
// check: it says so, and takes the check to hold. What no line changes, it
// checks.
TEST_F(ExpectRunTest, ADryRunChecksWhatNoEarlierLineChanges) {
  write_file("game.dat", kGame);
  write_script({"Expect game.dat 100 200 " + kRange, "Clear game.dat 41 0 10",
                "Expect game.dat 0 20 " + kOther, "Expect game.dat 100 200 " + kOther});
  expect_run(
      run({"--dry-run", "script.qbs"}), 1, "Cleared\r\n",
      {text_diagnostic(3,
                       "note: game.dat: the check needs bytes that earlier lines would "
                       "write, which a dry run does not know: it is taken to hold"),
       diagnostic(4, "game.dat",
                  "expected SHA-256 " + kOther + " of 0x200 bytes at 0x100, found " + kRange +
                      another_version("game.dat")),
       script_diagnostic("script.qbs", stopped(4)), would("change", "game.dat"), dry_run_end()});
  EXPECT_EQ(read_file("game.dat"), kGame);
}

// Lines that copy, move, add, cut and lengthen bytes, and what they leave
// in the file that the check after them reads.
struct ComputedCase {
  // Names the generated test through the lambda at the end of the instantiation.
  std::string name;
  // Lines before the whole-file Expect that lay_out appends.
  std::vector<std::string> lines;
  // The path that the appended Expect checks.
  std::string file;
  // What that file must hold once the lines have run, built here with added and moved.
  std::string bytes;
};

// Prints the case name in failure messages instead of the bytes.
void PrintTo(const ComputedCase& c, std::ostream* os) { *os << c.name; }

// The bytes e.bin holds: most of them zeros, as differences are.
const std::string kAddends = std::string(0xF0, '\0') + pattern(0x10, 3);

// Mirrors AddBytes with e.bin from offset 0 for 0x100 bytes: each byte gets its addend, wrapping
// modulo 256. Callers keep at + 0x100 within the string, e.g. 0x1F80 + 0x100 = 0x2080 within
// 0x3000.
std::string added(std::string bytes, std::size_t at) {
  for (std::size_t i = 0; i < kAddends.size(); ++i) {
    bytes[at + i] = static_cast<char>(bytes[at + i] + kAddends[i]);
  }
  return bytes;
}

// Formats a size as the reports print it, e.g. 0x180 gives "0x180"; 24 chars hold "0x", 16 digits
// and the terminator.
std::string hex(std::size_t number) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%zX", number);
  return text;
}

// Mirrors CopyWithin. The source is taken before any write, so an overlapping copy reads the
// original bytes: copying 0x2FF0 bytes from 0 to 0x10 shifts the file up by 0x10 without repeating
// bytes.
std::string moved(std::string bytes, std::size_t to, std::size_t count, std::size_t from) {
  const std::string source = bytes.substr(from, count);
  // A copy ending past the end grows the string with zero bytes first, as the 0x3100 copy into a
  // file set to 0x3200 bytes does.
  if (bytes.size() < to + count) bytes.resize(to + count);
  return bytes.replace(to, count, source);
}

class ComputedCheckTest : public ScratchTest, public ::testing::WithParamInterface<ComputedCase> {
 protected:
  // Lays out game.dat, e.bin and the script, taking the appended check's digest as an argument.
  // The same lines then run once against the right digest and once against a wrong one.
  void lay_out(const std::string& digest) {
    write_file("game.dat", kGame);
    write_file("e.bin", kAddends);
    std::string script;
    for (const std::string& line : GetParam().lines) script += line + "\r\n";
    // The appended check covers the whole file: "0 -1".
    write_file("script.qbs", script + "Expect " + GetParam().file + " 0 -1 " + digest + "\r\n");
  }
};

// A dry run puts together from the files on disk what earlier lines would
// leave, and checks it as the run does: a made script runs under --strict,
// and a check that would fail after the changes stops it before the first.
TEST_P(ComputedCheckTest, ADryRunChecksWhatEarlierLinesLeave) {
  const ComputedCase& c = GetParam();
  // First pass: the digest of the expected bytes, so the run under --strict must succeed.
  lay_out(sha256(c.bytes));
  const RunResult checked = run({"--strict", "script.qbs"});
  // A non-zero status prints the tool's error output with the failure.
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(seen_err(checked), "");
  // EXPECT_TRUE keeps gtest from printing both long byte strings on a mismatch.
  EXPECT_TRUE(read_file(c.file) == c.bytes);

  // A fresh scratch folder, so the second pass starts from the original files.
  start_afresh();
  // Second pass: a digest that the computed bytes do not have.
  lay_out(kOther);
  // The appended check is the script line after the case's own, counted from 1.
  const std::size_t check = c.lines.size() + 1;
  // --strict checks the whole script before running it. The failure is found on the bytes the
  // earlier lines would leave, reported with their digest and hex length, and nothing prints
  // "Cleared" because no line ran.
  expect_run(run({"--strict", "script.qbs"}), 1, "",
             {diagnostic(check, c.file,
                         "expected SHA-256 " + kOther +
                             " of its bytes from 0x0 to its end, found " + sha256(c.bytes) +
                             " of " + hex(c.bytes.size()) + " bytes" + another_version(c.file)),
              script_diagnostic("script.qbs", stopped(check)),
              script_diagnostic("script.qbs",
                                "--strict: the script does not check clean; no line was run")});
  // game.dat still holds the original bytes, which shows the earlier lines never ran.
  EXPECT_EQ(read_file("game.dat"), kGame);
}

// BytesAddedTwice adds e.bin at 0 and again at 0x80, so bytes 0x80 to 0xFF get both adds, then
// cuts the file to 0x180. AnInsertOfMovedBytes first copies e.bin's last 0x10 bytes to its start;
// the Insert then puts them at 0x2FF0, and the expected file is still 0x3000 bytes.
// ANewFilePatchedFromAChangedOne cuts game.dat to 0x20, and n.bin expects 8 zero bytes followed by
// bytes 0x10 to 0x1F.
INSTANTIATE_TEST_SUITE_P(
    Lines, ComputedCheckTest,
    ::testing::Values(ComputedCase{"ACopyOverItsOwnSource",
                                   {"CopyWithin game.dat 10 2FF0 0"},
                                   "game.dat",
                                   moved(kGame, 0x10, 0x2FF0, 0)},
                      ComputedCase{"ACopyPastTheEndOfALengthenedFile",
                                   {"SetLength game.dat 3200", "CopyWithin game.dat 3100 100 20"},
                                   "game.dat",
                                   moved(kGame + std::string(0x200, '\0'), 0x3100, 0x100, 0x20)},
                      ComputedCase{
                          "BytesAddedToMovedBytes",
                          {"CopyWithin game.dat 0 2000 800", "AddBytes game.dat e.bin 1F80 100 0"},
                          "game.dat",
                          added(moved(kGame, 0, 0x2000, 0x800), 0x1F80)},
                      ComputedCase{"BytesAddedTwice",
                                   {"AddBytes game.dat e.bin 0 100 0",
                                    "AddBytes game.dat e.bin 80 100 0", "SetLength game.dat 180"},
                                   "game.dat",
                                   added(added(kGame, 0), 0x80).substr(0, 0x180)},
                      ComputedCase{"AnInsertOfMovedBytes",
                                   {"CopyWithin e.bin 0 10 F0", "Insert game.dat e.bin 2FF0 10 0"},
                                   "game.dat",
                                   kGame.substr(0, 0x2FF0) + kAddends.substr(0xF0)},
                      ComputedCase{"ANewFilePatchedFromAChangedOne",
                                   {"SetLength game.dat 20", "StoopidPatch n.bin game.dat 8 10 10"},
                                   "n.bin",
                                   std::string(8, '\0') + kGame.substr(0x10, 0x10)}),
    [](const ::testing::TestParamInfo<ComputedCase>& param) { return param.param.name; });

// A system without OpenSSL's libcrypto is told which library is missing,
// and which package brings it; the check does not hold.
TEST_F(ExpectRunTest, NamesTheLibraryItCannotLoad) {
  // The fault that hides libcrypto is only injected into a Linux build.
  if (target().windows) GTEST_SKIP() << "faults are injected into a Linux build";
  write_file("game.dat", kGame);
  write_file("c.bin", "....");
  // kWhole matches the file, so only the missing library can make this check fail.
  write_script({"Expect game.dat 0 -1 " + kWhole, "Clear c.bin 41 0 1"});
  expect_run(
      run({"script.qbs"}, {.faults = without_libcrypto()}), 1, "",
      {diagnostic(1, "game.dat", kLibcryptoMissing), script_diagnostic("script.qbs", stopped(1))});
  EXPECT_EQ(read_file("c.bin"), "....");
}

}  // namespace
}  // namespace quilbor::e2e
