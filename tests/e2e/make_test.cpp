// Scripts made from two versions of a file or a folder: what they hold, what
// cannot be made, and, for many generated pairs, that the script turns a
// copy of the old version into the new and nothing else.
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"

namespace quilbor::e2e {
namespace {

std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (const std::string_view line : lines) text.append(line).append("\r\n");
  return text;
}

std::string expect(std::string_view file, std::string_view offset, std::string_view size,
                   std::string_view bytes) {
  return "Expect " + std::string(file) + " " + std::string(offset) + " " + std::string(size) + " " +
         sha256(bytes);
}

// The one comment of a script made with the arguments of make(), at its
// head.
std::string head(std::string_view from, std::string_view to) {
  return crlf(
      {"; Made by quilbor --make from " + std::string(from) + " to " + std::string(to) + "."});
}

// The first check of a script: its data file, whole.
std::string data_check(std::string_view data) { return expect("patch.qbs.data", "0", "-1", data); }

class MakeTest : public ScratchTest {
 protected:
  RunResult make(std::string_view old_version = "old", std::string_view new_version = "new") {
    return run({"--make", std::string(old_version), std::string(new_version), "patch.qbs"});
  }

  // Nothing is left of a script that could not be made, not even a file
  // that says it is unfinished.
  void expect_nothing_written(std::string_view folder = "") const {
    EXPECT_EQ(outputs_in(folder), std::vector<std::string>{});
  }

  // The files of the script and its data, finished or not, in `folder`.
  std::vector<std::string> outputs_in(std::string_view folder = "") const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path(folder))) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("patch.qbs") || name.starts_with(".patch.qbs")) names.push_back(name);
    }
    std::ranges::sort(names);
    return names;
  }
};

// The names in a folder, in order.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

// The files under the scratch folder, as the run leaves them.
std::map<std::string, std::string> files_in(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream stream(entry.path(), std::ios::binary);
    files[entry.path().lexically_relative(folder).generic_string()] = {
        std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  }
  return files;
}

// Whether the name says that its file is unfinished.
bool is_unfinished(const std::string& name) {
  return std::regex_match(name, std::regex(R"(\.patch\.qbs(\.data)?\.unfinished-[0-9a-f]{8})"));
}

// Changes fewer than 512 bytes apart make one line, with the bytes between;
// growth is written past the old end; the last 4 KiB pin each length.
TEST_F(MakeTest, WritesTheLinesThatTurnOneFileIntoTheOther) {
  const std::string old_bytes = pattern(0x3000, 1);
  std::string new_bytes = old_bytes + pattern(0x10, 2);
  for (const std::size_t at : {0x100u, 0x103u, 0x301u, 0x1000u}) {
    new_bytes[at] = static_cast<char>(~new_bytes[at]);
  }
  write_file("old/game.dat", old_bytes);
  write_file("new/game.dat", new_bytes);
  const RunResult result = make("old/game.dat", "new/game.dat");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            console("patch.qbs - Made: 1 file changed (0 of them new), 11 lines, 531 bytes of "
                    "data in patch.qbs.data\n"));
  expect_reports(result, {});
  EXPECT_EQ(read_file("patch.qbs"),
            head("old/game.dat", "new/game.dat") +
                crlf({data_check(read_file("patch.qbs.data")),
                      expect("game.dat", "100", "202", old_bytes.substr(0x100, 0x202)),
                      expect("game.dat", "1000", "1", old_bytes.substr(0x1000, 1)),
                      expect("game.dat", "2000", "-1", old_bytes.substr(0x2000)),
                      "SetLength game.dat 3010", "Insert game.dat patch.qbs.data 100 202 0",
                      "Insert game.dat patch.qbs.data 1000 1 202",
                      "Insert game.dat patch.qbs.data 3000 10 203",
                      expect("game.dat", "100", "202", new_bytes.substr(0x100, 0x202)),
                      expect("game.dat", "1000", "1", new_bytes.substr(0x1000, 1)),
                      expect("game.dat", "2010", "-1", new_bytes.substr(0x2010))}));
  EXPECT_EQ(
      read_file("patch.qbs.data"),
      new_bytes.substr(0x100, 0x202) + new_bytes.substr(0x1000, 1) + new_bytes.substr(0x3000));
}

// Names below the folder, carets for spaces and backslashes between them; a
// file new in a folder both versions have is made whole.
TEST_F(MakeTest, WritesTheLinesForEveryFileOfAFolder) {
  write_file("old/b.dat", "bbbb");
  write_file("new/b.dat", "bbXb");
  write_file("old/same.dat", "same");
  write_file("new/same.dat", "same");
  write_file("old/My Data/a.dat", "");
  write_file("new/My Data/a.dat", "A");
  write_file("new/My Data/new text.txt", "new");
  const RunResult result = make();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            console("patch.qbs - Made: 3 files changed (1 of them new), 11 lines, 5 bytes of "
                    "data in patch.qbs.data\n"));
  expect_reports(result, {});
  EXPECT_EQ(
      read_file("patch.qbs"),
      head("old", "new") +
          crlf({data_check("AnewX"), expect("My^Data\\a.dat", "0", "-1", ""),
                "Expect My^Data\\new^text.txt 0 -1 absent", expect("b.dat", "0", "-1", "bbbb"),
                "SetLength My^Data\\a.dat 1", "Insert My^Data\\a.dat patch.qbs.data 0 1 0",
                "StoopidPatch My^Data\\new^text.txt patch.qbs.data 0 3 1",
                "Insert b.dat patch.qbs.data 2 1 4", expect("My^Data\\a.dat", "0", "-1", "A"),
                expect("My^Data\\new^text.txt", "0", "-1", "new"),
                expect("b.dat", "0", "-1", "bbXb")}));
  EXPECT_EQ(read_file("patch.qbs.data"), "AnewX");
}

// Folders that one version alone has are made, or removed once emptied;
// each new file is checked not to be there before, each removed one whole,
// and a file that moved to another path is copied from where it was.
TEST_F(MakeTest, MakesAndRemovesFilesAndFolders) {
  write_file("old/kept.dat", "kept");
  write_file("new/kept.dat", "kept");
  write_file("old/old.txt", "old text");
  write_file("old/Gone/Sub/moved.bin", "moved bytes");
  write_file("new/Fresh/Deep/moved.bin", "moved bytes");
  write_file("new/Fresh/new.txt", "new");
  std::filesystem::create_directories(path("new/Fresh/Empty"));
  const RunResult result = make();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, console("patch.qbs - Made: 2 files changed (2 of them new), 2 files "
                                "removed, 3 folders made, 2 folders removed, 20 lines, 3 bytes "
                                "of data in patch.qbs.data\n"));
  expect_reports(result, {});
  EXPECT_EQ(
      read_file("patch.qbs"),
      head("old", "new") + crlf({data_check("new"),
                                 "Expect Fresh\\Deep\\moved.bin 0 -1 absent",
                                 "Expect Fresh\\new.txt 0 -1 absent",
                                 expect("Gone\\Sub\\moved.bin", "0", "-1", "moved bytes"),
                                 expect("old.txt", "0", "-1", "old text"),
                                 "MakeFolder Fresh",
                                 "MakeFolder Fresh\\Deep",
                                 "MakeFolder Fresh\\Empty",
                                 "StoopidPatch Fresh\\Deep\\moved.bin Gone\\Sub\\moved.bin 0 B 0",
                                 "StoopidPatch Fresh\\new.txt patch.qbs.data 0 3 0",
                                 "RemoveFile Gone\\Sub\\moved.bin",
                                 "RemoveFile old.txt",
                                 "RemoveFolder Gone\\Sub",
                                 "RemoveFolder Gone",
                                 expect("Fresh\\Deep\\moved.bin", "0", "-1", "moved bytes"),
                                 expect("Fresh\\new.txt", "0", "-1", "new"),
                                 "Expect Gone\\Sub\\moved.bin 0 -1 absent",
                                 "Expect old.txt 0 -1 absent",
                                 "Expect Gone 0 -1 absent",
                                 "Expect Gone\\Sub 0 -1 absent"}));
  EXPECT_EQ(read_file("patch.qbs.data"), "new");

  const std::string script = read_file("patch.qbs");
  start_afresh();
  write_file("kept.dat", "kept");
  write_file("old.txt", "old text");
  write_file("Gone/Sub/moved.bin", "moved bytes");
  write_file("patch.qbs", script);
  write_file("patch.qbs.data", "new");
  const RunResult ran = run({"patch.qbs"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, console(std::string(kBanner) +
                             "Fresh - Folder made\nFresh\\Deep - Folder made\nFresh\\Empty - "
                             "Folder made\nGone\\Sub\\moved.bin - Removed\nold.txt - "
                             "Removed\nGone\\Sub - Folder removed\nGone - Folder removed\n"));
  EXPECT_EQ(files_in(path("")),
            (std::map<std::string, std::string>{{"Fresh/Deep/moved.bin", "moved bytes"},
                                                {"Fresh/new.txt", "new"},
                                                {"kept.dat", "kept"},
                                                {"patch.qbs", script},
                                                {"patch.qbs.data", "new"}}));
  EXPECT_TRUE(std::filesystem::is_directory(path("Fresh/Empty")));
  EXPECT_FALSE(std::filesystem::exists(path("Gone")));
}

// A file already where the script makes one stops it before its first
// change, whatever stands there.
TEST_F(MakeTest, AFileWhereANewOneGoesStopsTheScript) {
  write_file("old/a.dat", "a");
  write_file("new/a.dat", "b");
  write_file("new/new.dat", "new");
  ASSERT_EQ(make().status, 0);
  const std::string script = read_file("patch.qbs");
  const std::string data = read_file("patch.qbs.data");
  start_afresh();
  write_file("a.dat", "a");
  write_file("patch.qbs", script);
  write_file("patch.qbs.data", data);
  std::filesystem::create_directory(path("new.dat"));
  const RunResult result = run({"patch.qbs"});
  expect_run(result, 1, "",
             {diagnostic(4, "new.dat",
                         "expected nothing there, found a folder; the script was made for "
                         "another version of new.dat",
                         "patch.qbs"),
              script_diagnostic("patch.qbs", "the check of line 4 failed; no later line was run")});
  EXPECT_EQ(read_file("a.dat"), "a");
}

// A script whose text is more than ASCII begins with UTF-8's byte order
// mark, so that Windows reads its names in UTF-8 whatever its code page;
// one of ASCII alone has none (above).
TEST_F(MakeTest, MarksAScriptWithNamesInAnyLanguageAsUtf8) {
  write_file("old/Текст/κείμενο.txt", "aaaa");
  write_file("new/Текст/κείμενο.txt", "abaa");
  const RunResult made = make();
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string script = read_file("patch.qbs");
  EXPECT_TRUE(script.starts_with("\xEF\xBB\xBF; Made by quilbor --make from old to new."))
      << script;
  EXPECT_NE(script.find("\r\nInsert Текст\\κείμενο.txt patch.qbs.data 1 1 0\r\n"),
            std::string::npos)
      << script;

  const std::string data = read_file("patch.qbs.data");
  start_afresh();
  write_file("Текст/κείμενο.txt", "aaaa");
  write_file("patch.qbs", script);
  write_file("patch.qbs.data", data);
  const RunResult ran = run({"patch.qbs"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(read_file("Текст/κείμενο.txt"), "abaa");
}

// Offsets past 4 GiB, in files that are mostly holes: the holes both
// versions have are alike, and the script reaches past them.
TEST_F(MakeTest, ReachesPast4GiBInFilesOfHoles) {
  constexpr std::uint64_t k4GiB = 0x100000000;
  write_sparse("old/disc.img", k4GiB + 0x2000, k4GiB, "abcd");
  write_sparse("new/disc.img", k4GiB + 0x2000, k4GiB, "abXd");
  const RunResult result = make();
  EXPECT_EQ(result.status, 0);
  expect_reports(result, {});
  EXPECT_EQ(read_file("patch.qbs"),
            head("old", "new") +
                crlf({data_check("X"), expect("disc.img", "100000002", "1", "c"),
                      expect("disc.img", "100001000", "-1", std::string(0x1000, '\0')),
                      "Insert disc.img patch.qbs.data 100000002 1 0",
                      expect("disc.img", "100000002", "1", "X"),
                      expect("disc.img", "100001000", "-1", std::string(0x1000, '\0'))}));
  const std::string script = read_file("patch.qbs");
  start_afresh();
  write_sparse("disc.img", k4GiB + 0x2000, k4GiB, "abcd");
  write_file("patch.qbs", script);
  write_file("patch.qbs.data", "X");
  EXPECT_EQ(run({"patch.qbs"}).status, 0);
  EXPECT_EQ(read_range("disc.img", k4GiB, 4), "abXd");
  EXPECT_EQ(std::filesystem::file_size(path("disc.img")), k4GiB + 0x2000);
}

TEST_F(MakeTest, FromVersionsAlikeHoldsOnlyItsComment) {
  write_file("old/a.dat", "same");
  write_file("new/a.dat", "same");
  const RunResult result = make();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, console("patch.qbs - Made: the versions are alike, and the script holds "
                                "only its comment\n"));
  expect_reports(result, {});
  EXPECT_EQ(read_file("patch.qbs"), head("old", "new"));
  EXPECT_EQ(read_file("patch.qbs.data"), "");
}

TEST_F(MakeTest, NeverWritesOverAScriptOrItsData) {
  write_file("old/a.dat", "old");
  write_file("new/a.dat", "new");
  for (const std::string existing : {"patch.qbs", "patch.qbs.data"}) {
    write_file(existing, "mine");
    const RunResult result = make();
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    expect_reports(result, {tool_diagnostic(existing + ": exists already; name a script that "
                                                       "does not exist")});
    EXPECT_EQ(read_file(existing), "mine");
    std::filesystem::remove(path(existing));
    expect_nothing_written();
  }
}

struct InsideCase {
  std::string name;
  std::string script;
  // The version whose folder holds it, or empty where it may be made.
  std::string version;
};

void PrintTo(const InsideCase& c, std::ostream* os) { *os << c.name; }

class ScriptPlaceTest : public MakeTest, public ::testing::WithParamInterface<InsideCase> {};

// A script in a version's folder, by whatever path, is refused before
// anything is written: it would be one of that version's files. A path
// that leaves the folder again names a place outside it.
TEST_P(ScriptPlaceTest, RefusesAScriptInAVersion) {
  if (target().windows) GTEST_SKIP() << "links are made on Linux";
  write_file("old/a.dat", "old");
  write_file("new/a.dat", "new");
  for (const char* sub : {"old/sub", "new/sub"}) std::filesystem::create_directories(path(sub));
  std::filesystem::create_directory_symlink("new", path("to-new"));
  const InsideCase& c = GetParam();
  const RunResult result = run({"--make", "old", "new", c.script});
  const std::filesystem::path written = path(c.script);
  if (c.version.empty()) {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(std::filesystem::exists(written));
    return;
  }
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  expect_reports(result, {tool_diagnostic(c.script + ": lies in the folder of the " + c.version +
                                          " version, " + c.version +
                                          "; name a script outside both versions")});
  EXPECT_FALSE(std::filesystem::exists(written));
  for (const char* version : {"old", "new"}) {
    EXPECT_EQ(names_in(path(version)), (std::vector<std::string>{"a.dat", "sub"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ScriptPlaceTest,
                         ::testing::Values(InsideCase{"InTheOld", "old/patch.qbs", "old"},
                                           InsideCase{"BelowTheNew", "new/sub/patch.qbs", "new"},
                                           InsideCase{"ThroughALink", "to-new/patch.qbs", "new"},
                                           InsideCase{"ThroughDots", "old/./patch.qbs", "old"},
                                           InsideCase{"OutAgain", "new/sub/../../patch.qbs", ""},
                                           InsideCase{"BesideThem", "patch.qbs", ""}));

// Two files are no folders: a script beside the new one is in no version.
TEST_F(MakeTest, MakesAScriptBesideAVersionThatIsAFile) {
  write_file("old/a.dat", "old");
  write_file("new/a.dat", "new");
  const RunResult made = run({"--make", "old/a.dat", "new/a.dat", native("new/patch.qbs")});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(std::filesystem::exists(path("new/patch.qbs.data")));
}

// Without SHA-256's library no line can be checked: said once, of the
// script, with the library's name and the package that brings it.
TEST_F(MakeTest, NamesTheLibraryItCannotLoad) {
  if (target().windows) GTEST_SKIP() << "faults are injected into a Linux build";
  write_file("old/a.dat", "old");
  write_file("new/a.dat", "new");
  const RunResult result =
      run({"--make", "old", "new", "patch.qbs"}, {.faults = without_libcrypto()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  expect_reports(result, {tool_diagnostic("patch.qbs: " + std::string(kLibcryptoMissing) +
                                          "; nothing was written")});
  expect_nothing_written();
}

struct RefusalCase {
  std::string name;
  std::map<std::string, std::string> files;
  std::vector<std::string> folders;
  std::vector<Report> reports;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public MakeTest, public ::testing::WithParamInterface<RefusalCase> {};

// What no line can do is refused, every such path named, and nothing is
// written.
TEST_P(RefusalTest, NamesEveryPathAndWritesNothing) {
  for (const auto& [name, bytes] : GetParam().files) write_file(name, bytes);
  for (const std::string& folder : GetParam().folders) {
    std::filesystem::create_directories(path(folder));
  }
  const RunResult result = make();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  expect_reports(result, GetParam().reports);
  expect_nothing_written();
}

Report refused(std::string_view path, std::string_view why) {
  return tool_diagnostic(native(path) + ": " + std::string(why));
}

Report nothing_written(std::size_t paths) {
  return tool_diagnostic("patch.qbs: " + std::to_string(paths) + (paths == 1 ? " path" : " paths") +
                         " of the versions no script line can make; nothing was written");
}

std::string case_twin(std::string_view twin) {
  return "named as " + std::string(twin) + " is but for case, which Windows takes for one name";
}

INSTANTIATE_TEST_SUITE_P(
    Versions, RefusalTest,
    ::testing::Values(
        RefusalCase{"WhatNoLineMakes",
                    {{"old/a.dat", "a"},
                     {"new/a.dat", "a"},
                     {"new/empty.dat", ""},
                     {"new/sub/empty.dat", ""}},
                    {},
                    {refused("new/empty.dat", "an empty new file; no line makes an empty file"),
                     refused("new/sub/empty.dat", "an empty new file; no line makes an empty file"),
                     nothing_written(2)}},
        RefusalCase{
            "NamesNoWordCanHold",
            {{"old/a^b.dat", "a"}, {"new/a^b.dat", "b"}, {"new/c^d.dat", "d"}},
            {},
            {refused("new/a^b.dat", "its name holds a caret, which a script reads as a space"),
             refused("new/c^d.dat", "its name holds a caret, which a script reads as a space"),
             nothing_written(2)}},
        RefusalCase{
            "NamesThatDifferOnlyInCase",
            {{"old/sub/a.dat", "a"},
             {"new/sub/A.dat", "a"},
             {"old/Music/x.dat", "x"},
             {"new/music/x.dat", "x"},
             {"new/kept.dat", "k"},
             {"old/kept.dat", "k"},
             {"new/made/b.dat", "b"},
             {"new/made/c.dat", "c"},
             {"new/made/C.dat", "C"}},
            {},
            {refused("old/Music", case_twin("music")),
             refused("new/made/C.dat", case_twin("c.dat")),
             refused("new/made/c.dat", case_twin("C.dat")),
             refused("new/music", case_twin("Music")), refused("new/sub/A.dat", case_twin("a.dat")),
             refused("old/sub/a.dat", case_twin("A.dat")), nothing_written(6)}},
        RefusalCase{"AFileAndAFolder",
                    {{"old/a", "a"}},
                    {"new/a"},
                    {refused("new/a", "a file in one version and a folder in the other"),
                     nothing_written(1)}},
        RefusalCase{
            "AMissingVersion",
            {{"old/a", "a"}},
            {},
            {refused("new", reason(std::errc::no_such_file_or_directory)), nothing_written(1)}}));

// Links, FIFOs and devices are neither files nor folders to a script.
TEST_F(MakeTest, RefusesWhatIsNeitherAFileNorAFolder) {
  if (target().windows) GTEST_SKIP() << "links and FIFOs are made on Linux";
  write_file("old/a.dat", "a");
  write_file("new/a.dat", "a");
  std::filesystem::create_symlink("a.dat", path("new/link.dat"));
  ASSERT_EQ(::mkfifo(path("old/f.fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(path("new/f.fifo").c_str(), 0600), 0);
  const RunResult result = make();
  EXPECT_EQ(result.status, 1);
  expect_reports(
      result, {refused("old/f.fifo", "neither a regular file nor a folder"),
               refused("new/f.fifo", "neither a regular file nor a folder"),
               refused("new/link.dat", "neither a regular file nor a folder"), nothing_written(3)});
  expect_nothing_written();
}

// The system calls that give the script and its data their names.
constexpr std::string_view kRenames = "rename,renameat,renameat2";

struct FaultCase {
  std::string name;
  std::vector<std::string> faults;
  // What the one diagnostic says.
  std::string report;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FailedMakingTest : public MakeTest, public ::testing::WithParamInterface<FaultCase> {};

// A making that fails while it writes, keeps or names its files leaves
// neither the script nor its data behind, nor the files it wrote them into.
TEST_P(FailedMakingTest, LeavesNothingOfAScriptItCouldNotFinish) {
  if (target().windows) GTEST_SKIP() << "faults are injected into a Linux build";
  write_file("old/a.dat", "old");
  write_file("new/a.dat", "new");
  const RunResult result =
      run({"--make", "old", "new", "patch.qbs"}, {.faults = GetParam().faults});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  expect_reports(result, {tool_diagnostic(GetParam().report)});
  expect_nothing_written();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedMakingTest,
    ::testing::Values(FaultCase{"AFullDiskUnderTheData",
                                {"-e", "trace=pwrite64", "-e", "inject=pwrite64:error=ENOSPC"},
                                "patch.qbs.data: " + reason(std::errc::no_space_on_device)},
                      FaultCase{
                          "AFullDiskUnderTheScript",
                          {"-e", "trace=pwrite64", "-e", "inject=pwrite64:error=ENOSPC:when=2"},
                          "patch.qbs: " + reason(std::errc::no_space_on_device)},
                      FaultCase{"ASyncThatFails",
                                {"-e", "trace=fdatasync", "-e", "inject=fdatasync:error=EIO"},
                                "patch.qbs.data: " + reason(std::errc::io_error)},
                      FaultCase{"TheDataNotNamed",
                                {"-e", "trace=" + std::string(kRenames), "-e",
                                 "inject=" + std::string(kRenames) + ":error=EIO"},
                                "patch.qbs.data: " + reason(std::errc::io_error)},
                      // The data file has its name already: it goes too.
                      FaultCase{"TheScriptNotNamed",
                                {"-e", "trace=" + std::string(kRenames), "-e",
                                 "inject=" + std::string(kRenames) + ":error=EIO:when=2"},
                                "patch.qbs: " + reason(std::errc::io_error)}));

struct KillCase {
  std::string name;
  std::vector<std::string> faults;
  // Killed between the two names: the data file stands, without a script.
  bool data_named = false;
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class KilledMakingTest : public MakeTest, public ::testing::WithParamInterface<KillCase> {};

// A making killed before its end leaves no script: at most files whose
// names say they are unfinished, and the data file once it is whole.
TEST_P(KilledMakingTest, LeavesNoScript) {
  if (target().windows) GTEST_SKIP() << "faults are injected into a Linux build";
  write_file("old/a.dat", pattern(0x300000, 1));
  write_file("new/a.dat", pattern(0x300000, 2));
  const RunResult result =
      run({"--make", "old", "new", "patch.qbs"}, {.faults = GetParam().faults});
  EXPECT_EQ(result.status, 128 + 9);
  EXPECT_EQ(result.out, "");
  std::vector<std::string> left = outputs_in();
  EXPECT_FALSE(std::filesystem::exists(path("patch.qbs")));
  if (GetParam().data_named) {
    EXPECT_EQ(std::erase(left, "patch.qbs.data"), 1u);
    EXPECT_EQ(read_file("patch.qbs.data"), pattern(0x300000, 2));
  }
  for (const std::string& name : left) EXPECT_TRUE(is_unfinished(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Points, KilledMakingTest,
    ::testing::Values(
        // The new version's bytes, found nowhere in the old, are copied
        // from it into the data file.
        KillCase{"WritingTheData",
                 {"-e", "trace=copy_file_range", "-e", "inject=copy_file_range:signal=KILL"}},
        KillCase{"WritingTheScript", {"-e", "trace=pwrite64", "-e", "inject=pwrite64:signal=KILL"}},
        KillCase{"KeepingTheScript",
                 {"-e", "trace=fdatasync", "-e", "inject=fdatasync:signal=KILL:when=2"}},
        KillCase{"NamingTheData",
                 {"-e", "trace=" + std::string(kRenames), "-e",
                  "inject=" + std::string(kRenames) + ":signal=KILL"}},
        KillCase{"NamingTheScript",
                 {"-e", "trace=" + std::string(kRenames), "-e",
                  "inject=" + std::string(kRenames) + ":signal=KILL:when=2"},
                 true}));

// A disk too small for the data: the making fails, and the disk is left as
// empty as it was.
TEST_F(MakeTest, LeavesNothingOnADiskItFilled) {
  if (target().windows) GTEST_SKIP() << "a small file system is mounted on Linux";
  std::filesystem::create_directory(path("small"));
  if (::mount("tmpfs", path("small").c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "no small file system can be mounted here";
  }
  write_file("old/a.dat", pattern(0x40000, 1));
  write_file("new/a.dat", pattern(0x40000, 2));
  const RunResult result = run({"--make", "old", "new", native("small/patch.qbs")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  expect_reports(result, {tool_diagnostic(native("small/patch.qbs.data") + ": " +
                                          reason(std::errc::no_space_on_device))});
  EXPECT_TRUE(std::filesystem::is_empty(path("small")));
  ::umount(path("small").c_str());
}

// A pair of versions made from a seed: a folder of a few files, some below a
// folder of their own, names with spaces; changes sparse and dense, runs of
// CR and LF bytes, growth, bytes inserted and cut, files alike, new and
// removed, and a file that
// moved from a folder the new version lacks to one the old lacks.
class Pair {
 public:
  explicit Pair(std::uint64_t seed) : dice_(seed) {
    const std::vector<std::string> names = {"game.dat", "My Data/text one.bin", "My Data/b.pak",
                                            "c d.bin", "sub/e.img"};
    for (const std::string& name : names) {
      if (below(4) == 0) continue;
      std::string old_bytes = random_bytes(below(3) == 0 ? below(64) : below(0x30000));
      if (below(6) == 0) {
        // In the new version alone; the folder is kept in the old.
        folders_.push_back(name.substr(0, name.find_last_of('/') + 1));
        new_files_[name] = random_bytes(1 + below(5000));
        continue;
      }
      old_files_[name] = old_bytes;
      if (below(8) == 0) {
        // In the old version alone; the folder is kept in the new.
        folders_.push_back(name.substr(0, name.find_last_of('/') + 1));
        continue;
      }
      new_files_[name] = changed(std::move(old_bytes));
    }
    if (below(3) == 0) {
      const std::string bytes = random_bytes(1 + below(5000));
      old_files_["gone/sub/moved.bin"] = bytes;
      old_files_["gone/left.txt"] = random_bytes(below(100));
      new_files_["fresh/deep/moved.bin"] = bytes;
    }
  }

  const std::map<std::string, std::string>& old_files() const { return old_files_; }
  const std::map<std::string, std::string>& new_files() const { return new_files_; }
  const std::vector<std::string>& folders() const { return folders_; }

  // A file of the old version with other bytes where the script checks
  // them, or another length; none where no file changes.
  std::optional<std::pair<std::string, std::string>> another_version() {
    std::vector<std::string> changed_names;
    for (const auto& [name, bytes] : old_files_) {
      const auto kept = new_files_.find(name);
      if (kept == new_files_.end() || kept->second != bytes) changed_names.push_back(name);
    }
    if (changed_names.empty()) return std::nullopt;
    const std::string& name = changed_names[below(changed_names.size())];
    std::string bytes = old_files_.at(name);
    const auto kept = new_files_.find(name);
    std::vector<std::size_t> changed_at;
    const std::size_t common =
        kept == new_files_.end() ? 0 : std::min(bytes.size(), kept->second.size());
    for (std::size_t at = 0; at < common; ++at) {
      if (bytes[at] != kept->second[at]) changed_at.push_back(at);
    }
    if (changed_at.empty() || below(3) == 0) {
      if (bytes.empty() || below(2) == 0) {
        bytes += 'x';
      } else {
        bytes.pop_back();
      }
    } else {
      const std::size_t at = changed_at[below(changed_at.size())];
      bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8)));
    }
    return std::pair(name, bytes);
  }

 private:
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(dice_() % n); }

  std::string random_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(dice_());
    return bytes;
  }

  std::string changed(std::string bytes) {
    switch (below(7)) {
      case 0:
        break;
      case 1:
        // Sparse: a few bytes here and there.
        for (std::size_t i = 0, n = below(6); i < n && !bytes.empty(); ++i) {
          const std::size_t at = below(bytes.size());
          bytes[at] = static_cast<char>(~bytes[at]);
        }
        break;
      case 2:
        // Dense: one byte in a few changed over a stretch.
        for (std::size_t at = below(bytes.size() + 1), end = at + below(4000);
             at < std::min(end, bytes.size()); at += 1 + below(8)) {
          bytes[at] = static_cast<char>(dice_());
        }
        break;
      case 3:
        // Line ends, as a text inserter writes them.
        for (std::size_t at = below(bytes.size() + 1), end = at + below(300);
             at < std::min(end, bytes.size()); ++at) {
          bytes[at] = "\r\n"[below(2)];
        }
        break;
      case 4:
        if (!bytes.empty()) bytes[below(bytes.size())] ^= 1;
        break;
      case 5:
        // Moved: bytes inserted, the rest shifted behind them.
        bytes.insert(below(bytes.size() + 1), random_bytes(1 + below(100)));
        break;
      case 6:
        // Moved: bytes cut, the file shorter.
        if (!bytes.empty()) {
          const std::size_t at = below(bytes.size());
          bytes.erase(at, 1 + below(bytes.size() - at));
        }
        break;
    }
    if (below(3) == 0) {
      bytes += below(2) == 0 ? random_bytes(1 + below(3000)) : std::string(1 + below(3000), '\0');
    }
    return bytes;
  }

  std::mt19937_64 dice_;
  std::map<std::string, std::string> old_files_;
  std::map<std::string, std::string> new_files_;
  std::vector<std::string> folders_;
};

std::uint64_t pairs_to_try() {
  const char* text = std::getenv("QUILBOR_MADE_PAIRS");
  if (text != nullptr && *text != '\0') return std::stoull(text);
  // Each pair starts the tool a dozen times; Wine starts it slowly.
  return target().windows ? 6 : 40;
}

class MadeScriptTest : public MakeTest {
 protected:
  void lay_out(const std::map<std::string, std::string>& files, std::string_view under) const {
    for (const auto& [name, bytes] : files) write_file(std::string(under) + name, bytes);
  }

  // A copy of the old version, with the script and its data in it.
  void play_copy(const std::map<std::string, std::string>& old_files,
                 const std::vector<std::string>& folders) {
    start_afresh();
    lay_out(old_files, "");
    for (const std::string& folder : folders) std::filesystem::create_directories(path(folder));
    write_file("patch.qbs", script_);
    write_file("patch.qbs.data", data_);
  }

  std::string script_;
  std::string data_;
};

// The round trip: a copy of the old version becomes the new one, and
// nothing else, under --strict, whose check finds nothing to note, and
// every other pair under --atomic; run again, or on another version, it
// stops at a check and changes nothing. run() holds the dry run and the
// undo of a journalled run against it.
TEST_F(MadeScriptTest, TurnsACopyOfTheOldVersionIntoTheNew) {
  for (std::uint64_t seed = 1; seed <= pairs_to_try(); ++seed) {
    SCOPED_TRACE("pair " + std::to_string(seed));
    Pair pair(seed);
    start_afresh();
    std::filesystem::create_directories(path("old"));
    std::filesystem::create_directories(path("new"));
    for (const std::string& folder : pair.folders()) {
      std::filesystem::create_directories(path("old/" + folder));
      std::filesystem::create_directories(path("new/" + folder));
    }
    lay_out(pair.old_files(), "old/");
    lay_out(pair.new_files(), "new/");
    const RunResult made = make();
    ASSERT_EQ(made.status, 0) << made.err;
    expect_reports(made, {});
    script_ = read_file("patch.qbs");
    data_ = read_file("patch.qbs.data");

    std::map<std::string, std::string> expected = pair.new_files();
    expected["patch.qbs"] = script_;
    expected["patch.qbs.data"] = data_;
    play_copy(pair.old_files(), pair.folders());
    const RunResult first =
        seed % 2 == 0 ? run({"--strict", "--atomic", "patch.qbs"}) : run({"--strict", "patch.qbs"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(files_in(path("")), expected);

    // The data file's check comes first, and holds again.
    const std::size_t data_check = script_.find("\r\nExpect patch.qbs.data 0 -1 ");
    const std::size_t second_check = script_.find("\r\n", data_check + 2) + 2;
    const bool checks_old_bytes = script_.compare(second_check, 7, "Expect ") == 0;
    const RunResult again = run({"patch.qbs"});
    EXPECT_EQ(again.status, checks_old_bytes ? 1 : 0) << again.err;
    if (checks_old_bytes) {
      // The first check of a file, behind the comment and the data file's
      // check, stops it.
      EXPECT_NE(again.err.find("the check of line 3 failed"), std::string::npos) << again.err;
    }
    EXPECT_EQ(files_in(path("")), expected) << "after a second run";

    if (auto other = pair.another_version()) {
      std::map<std::string, std::string> old_files = pair.old_files();
      old_files[other->first] = other->second;
      play_copy(old_files, pair.folders());
      const std::map<std::string, std::string> before = files_in(path(""));
      const RunResult refused = run({"patch.qbs"});
      EXPECT_EQ(refused.status, 1) << "with another " << other->first;
      EXPECT_NE(refused.err.find("no later line was run"), std::string::npos) << refused.err;
      EXPECT_EQ(files_in(path("")), before) << "with another " << other->first;
    }

    if (pair.old_files().contains("gone/left.txt")) {
      // A file of the player's own in a folder the script removes stops it
      // there, after every other change: under --atomic they are undone.
      play_copy(pair.old_files(), pair.folders());
      write_file("gone/mine.sav", "mine");
      const std::map<std::string, std::string> before = files_in(path(""));
      const RunResult stopped = run({"--atomic", "patch.qbs"});
      EXPECT_EQ(stopped.status, 1);
      EXPECT_NE(stopped.err.find("gone: "), std::string::npos) << stopped.err;
      EXPECT_EQ(files_in(path("")), before) << "after an atomic run that stopped";
    }
  }
}

// A data file cut short on its way, or damaged, stops the script at its
// first check, before any change, and says so.
TEST_F(MakeTest, ADamagedDataFileStopsTheScriptBeforeAnyChange) {
  write_file("game.dat", "0123456789");
  write_file("new/game.dat", "01xy456789");
  ASSERT_EQ(make("game.dat", "new/game.dat").status, 0);
  const std::string data = read_file("patch.qbs.data");
  ASSERT_EQ(data, "xy");
  for (const std::string& damaged : {std::string("x"), std::string("xz")}) {
    write_file("patch.qbs.data", damaged);
    const RunResult result = run({"patch.qbs"});
    expect_run(
        result, 1, "",
        {diagnostic(2, "patch.qbs.data",
                    "expected SHA-256 " + sha256(data) +
                        " of its bytes from 0x0 to its end, found " + sha256(damaged) + " of " +
                        (damaged.size() == 1 ? "0x1" : "0x2") +
                        " bytes; the script's data file is damaged or cut short: get it "
                        "again",
                    "patch.qbs"),
         script_diagnostic("patch.qbs", "the check of line 2 failed; no later line was run")});
    EXPECT_EQ(read_file("game.dat"), "0123456789");
  }
}

// Versions whose bytes moved: the script moves them within the file, in an
// order in which no line reads what an earlier one wrote over, and sends
// only what the old version lacks.
struct MovedCase {
  std::string name;
  std::string new_bytes;
  // The most bytes the data file may hold, and lines the script may have.
  std::size_t most_data;
  std::size_t most_lines;
};

void PrintTo(const MovedCase& c, std::ostream* os) { *os << c.name; }

const std::string kOldVersion = pattern(0x300000, 11);

// The old version with every 64th byte raised by 16, as addresses shifted
// by a few bytes change, and moved on by 0x3E8 bytes.
std::string shifted_addresses() {
  std::string bytes = kOldVersion;
  for (std::size_t at = 0; at < bytes.size(); at += 64)
    bytes[at] = static_cast<char>(bytes[at] + 16);
  return "head" + bytes.substr(0x3E8);
}

class MovedDataTest : public MakeTest, public ::testing::WithParamInterface<MovedCase> {};

TEST_P(MovedDataTest, MovesTheBytesInPlaceAndSendsOnlyTheNew) {
  write_file("game.dat", kOldVersion);
  write_file("new/game.dat", GetParam().new_bytes);
  const RunResult made = make("game.dat", "new/game.dat");
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_LE(read_file("patch.qbs.data").size(), GetParam().most_data);
  const std::string script = read_file("patch.qbs");
  const auto lines = static_cast<std::size_t>(std::ranges::count(script, '\n'));
  EXPECT_LE(lines, GetParam().most_lines) << script;
  // Checked, dry, journalled and undone, and plain.
  const RunResult applied = run({"--strict", "patch.qbs"});
  EXPECT_EQ(applied.status, 0) << applied.err;
  EXPECT_TRUE(read_file("game.dat") == GetParam().new_bytes);
  // Run again, it stops at its first check, and changes nothing.
  EXPECT_EQ(run({"patch.qbs"}).status, 1);
  EXPECT_TRUE(read_file("game.dat") == GetParam().new_bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, MovedDataTest,
    ::testing::Values(MovedCase{"ThirtyTwoBytesInserted",
                                kOldVersion.substr(0, 0x180000) + std::string(32, 'x') +
                                    kOldVersion.substr(0x180000),
                                32, 13},
                      MovedCase{"FourKiBCut",
                                kOldVersion.substr(0, 0x100000) + kOldVersion.substr(0x101000), 0,
                                13},
                      MovedCase{"HalvesSwapped",
                                kOldVersion.substr(0x180000) + kOldVersion.substr(0, 0x180000), 0,
                                15},
                      MovedCase{"ShiftedAddresses", shifted_addresses(), 0x300000, 15},
                      MovedCase{"CutShort", kOldVersion.substr(0, 0x12345), 0, 13}),
    [](const ::testing::TestParamInfo<MovedCase>& param) { return param.param.name; });

}  // namespace
}  // namespace quilbor::e2e
