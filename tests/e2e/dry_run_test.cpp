// The dry run: what a run would print, from a model of the files, with notes
// of its own. Every case that runs a script alone is also checked against a
// dry run of it (ScratchTest::run); these are the dry run's own cases.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace quilbor::e2e {
namespace {

using DryRunTest = ScratchTest;

TEST_F(DryRunTest, LaterLinesSeeWhatEarlierLinesWouldHaveDone) {
  write_file("c.bin", "0123456789");
  write_file("e.bin", "abcdefgh");
  // Each line reads or checks what only an earlier line makes.
  expect_run(
      run_script({"RIPDATA c.bin out.bin 2 4", "Insert c.bin out.bin C 4",
                  "RIPDATA c.bin tail.bin C 10", "StoopidPatch new.bin e.bin 2 4 0",
                  "Clear new.bin 41 4 4", "RIPRAWPIC new.bin pic 0 4",
                  "Insert c.bin RipDir\\pic-1.raw 0 1", "RIPDATA RipDir\\pic-0.raw copy.bin 0 10"}),
      0,
      "RIPPED\r\nInsert chunk 0\r\nc.bin - out.bin - Inserted\nRIPPED\r\nCleared\r\n"
      "RIPPED\r\nInsert chunk 0\r\nc.bin - RipDir\\pic-1.raw - Inserted\nRIPPED\r\n");
  // The literal is split so the digits after the second \0 are not read into an octal escape. The
  // A at offset 0 comes from RipDir\pic-1.raw, ripped from new.bin after Clear filled part of it
  // with 0x41.
  EXPECT_EQ(read_file("c.bin"), std::string("A123456789\0\0"
                                            "2345",
                                            16));
  // copy.bin asks for 0x10 bytes of pic-0.raw and gets only its four: two zero bytes, then the ab
  // that StoopidPatch wrote.
  EXPECT_EQ(read_file("copy.bin"), std::string("\0\0ab", 4));
}

struct NoteCase {
  std::vector<std::string> lines;
  std::string console;
  // These are the reports without the closing dry_run_end, which the test appends.
  std::vector<Report> reports;
};

void PrintTo(const NoteCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.lines); }

class DryRunNoteTest : public DryRunTest, public ::testing::WithParamInterface<NoteCase> {};

// c.bin is read-only. The dry run must leave it unchanged and still 0444, while its notes say what
// the real run does silently. The status stays 0 though notes are printed.
TEST_P(DryRunNoteTest, SaysWhatTheRealRunDoesWithoutAWord) {
  write_file("c.bin", "0123");
  write_file("e.bin", "abcdef");
  make_read_only("c.bin");
  std::string script;
  for (const std::string& line : GetParam().lines) script += line + "\r\n";
  write_file("script.qbs", script);
  std::vector<Report> reports = GetParam().reports;
  reports.push_back(dry_run_end());
  expect_run(run({"--dry-run", "script.qbs"}), 0, GetParam().console, reports);
  EXPECT_EQ(read_file("c.bin"), "0123");
  EXPECT_EQ(mode_of("c.bin"), 0444u);
}

// The note for a read-only container, given once, on the first line that meets c.bin.
const std::string kRead = "c.bin is read-only; the line would make it writable";

// Insert c.bin e.bin 2 FFFFFFFF writes e.bin's six bytes from offset 2, ending at 8. That is four
// bytes past c.bin's end, hence the note that c.bin grows by 0x4 to 0x8. In the last case, Insert
// 0 4 stays within c.bin and draws no growth note. The semicolon line and the bare word comment
// draw no note.
INSTANTIATE_TEST_SUITE_P(
    Notes, DryRunNoteTest,
    ::testing::Values(
        NoteCase{{"InsretClear c.bin e.bin 0 4"},
                 "",
                 {text_diagnostic(1,
                                  "note: 'InsretClear' names no command; the line is skipped "
                                  "(did you mean InsertClear?)")}},
        NoteCase{{"Clera c.bin 0 0 1", "; Insert c.bin e.bin 0 1", "comment"},
                 "",
                 {text_diagnostic(1,
                                  "note: 'Clera' names no command; the line is skipped (did "
                                  "you mean Clear?)")}},
        NoteCase{{"Insert c.bin e.bin 0", "StoopidPatch c.bin e.bin 0 1"},
                 "",
                 {text_diagnostic(1,
                                  "note: Insert needs 5 fields and the line has 4; the line "
                                  "is skipped"),
                  text_diagnostic(2,
                                  "note: StoopidPatch needs 6 fields and the line has 5; the "
                                  "line is skipped")}},
        NoteCase{{"Insert c.bin e.bin 2 FFFFFFFF"},
                 "Insert chunk 0\r\nc.bin - e.bin - Inserted\n",
                 {text_diagnostic(1, "note: " + kRead),
                  text_diagnostic(1, "note: c.bin would grow by 0x4 bytes, to 0x8"),
                  would("change", "c.bin")}},
        NoteCase{{"RIPDATA c.bin out.bin 0 2", "Insert c.bin e.bin 0 4"},
                 "RIPPED\r\nInsert chunk 0\r\nc.bin - e.bin - Inserted\n",
                 {text_diagnostic(1, "note: " + kRead), would("change", "c.bin"),
                  would("make", "out.bin")}}));

struct PathCase {
  std::string name;
  std::vector<std::string> lines;
  int status;
  std::string console;
  // Reports expected from the real run; run() requires the dry run to give the same.
  std::vector<Report> reports;
  // Links to make first, each with what it names.
  std::vector<std::pair<std::string, std::string>> links = {};
  // Windows resolves ".." by the names alone, and Quilbor meets no links
  // there.
  bool posix_only = false;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class PathTest : public DryRunTest, public ::testing::WithParamInterface<PathCase> {};

// The dry run finds what a path names as the system does, name by name, over
// the folders the run makes and the links on disk; the journal knows each
// file by what it is, under any name. run() holds each case's dry run, and
// its journal and undo, against the real run.
TEST_P(PathTest, LeadsWhereTheSystemLeads) {
  if (GetParam().posix_only && target().windows) GTEST_SKIP() << "POSIX paths";
  write_file("c.bin", "0123456789abcdef");
  write_file("e.txt", "hello");
  write_file("x.dat", "xxxx");
  // Links are made before the script is written, so both runs meet them on disk. A link may name
  // something that does not exist yet.
  for (const auto& [link, named] : GetParam().links) {
    std::filesystem::create_symlink(named, path(link));
  }
  std::string script;
  for (const std::string& line : GetParam().lines) script += line + "\r\n";
  write_file("script.qbs", script);
  // The status is taken from the case, so a case with a failed line expects 1 even when later
  // lines succeed.
  expect_run(run({"script.qbs"}), GetParam().status, GetParam().console, GetParam().reports);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PathTest,
    ::testing::Values(
        PathCase{"ThroughAFolderTheRunMakesLater",
                 {"RIPDATA c.bin RipDir/../x.dat 0 4", "RIPRAWPIC c.bin p 0 8",
                  "RIPDATA c.bin RipDir/../x.dat 4 4"},
                 1,
                 "RIPPED\r\nRIPPED\r\n",
                 {diagnostic(1, "RipDir/../x.dat", reason(std::errc::no_such_file_or_directory))},
                 {},
                 true},
        PathCase{"BackOutOfAFolderTheRunMade",
                 {"RIPRAWPIC c.bin p 0 8", "Insert RipDir/../c.bin e.txt 0 5"},
                 0,
                 "RIPPED\r\nInsert chunk 0\r\nRipDir/../c.bin - e.txt - Inserted\n",
                 {}},
        PathCase{"DotsAndDoubleSeparators",
                 {"RIPRAWPIC c.bin p 0 8", "Insert RipDir//./../c.bin e.txt 0 1"},
                 0,
                 "RIPPED\r\nInsert chunk 0\r\nRipDir//./../c.bin - e.txt - Inserted\n",
                 {}},
        PathCase{"ABaseNameThatLeavesRipDir", {"RIPRAWPIC c.bin ..\\p 0 8"}, 0, "RIPPED\r\n", {}},
        PathCase{"AFileTheRunMadeUnderAnotherName",
                 {"RIPDATA c.bin new.bin 0 4", "Insert ./new.bin e.txt 0 2",
                  "RIPDATA new.bin .//new.bin 1 2"},
                 0,
                 "RIPPED\r\nInsert chunk 0\r\n./new.bin - e.txt - Inserted\nRIPPED\r\n",
                 {}},
        PathCase{"ALinkToAFileYetToBeMade",
                 {"RIPDATA c.bin out 0 4", "Insert out e.txt 2 2"},
                 0,
                 "RIPPED\r\nInsert chunk 0\r\nout - e.txt - Inserted\n",
                 {},
                 {{"out", "target"}},
                 true},
        PathCase{"ALinkIntoAMissingFolder",
                 {"RIPDATA c.bin out 0 4"},
                 1,
                 "",
                 {diagnostic(1, "out", reason(std::errc::no_such_file_or_directory))},
                 {{"out", "missing/target"}},
                 true},
        PathCase{"RipDirALinkToNowhere",
                 {"RIPRAWPIC c.bin p 0 8"},
                 1,
                 "",
                 {diagnostic(1, "RipDir/p-0.raw", reason(std::errc::no_such_file_or_directory)),
                  diagnostic(1, "RipDir/p-1.raw", reason(std::errc::no_such_file_or_directory)),
                  diagnostic(1, "RipDir/p-2.raw", reason(std::errc::no_such_file_or_directory))},
                 {{"RipDir", "nowhere"}},
                 true},
        PathCase{"ALinkToAFolder",
                 {"RIPRAWPIC c.bin p 0 8", "Insert RipDir/p-0.raw e.txt 0 1"},
                 0,
                 "RIPPED\r\nInsert chunk 0\r\nRipDir/p-0.raw - e.txt - Inserted\n",
                 {},
                 {{"RipDir", "pictures"}, {"pictures", "."}},
                 true},
        PathCase{"LinksInACircle",
                 {"Insert a e.txt 0 1", "RIPDATA c.bin a 0 1"},
                 1,
                 "",
                 {box(1, "a", "File not exist", reason(std::errc::too_many_symbolic_link_levels)),
                  diagnostic(2, "a", reason(std::errc::too_many_symbolic_link_levels))},
                 {{"a", "b"}, {"b", "a"}},
                 true},
        PathCase{"ATrailingSeparator",
                 {"RIPDATA c.bin e/ 0 1", "RIPDATA c.bin x.dat/ 0 1", "Insert x.dat/ e.txt 0 1"},
                 1,
                 "",
                 {diagnostic(1, "e/", reason(std::errc::is_a_directory)),
                  diagnostic(2, "x.dat/", reason(std::errc::is_a_directory)),
                  box(3, "x.dat/", "File not exist", reason(std::errc::not_a_directory))},
                 {},
                 true},
        PathCase{"BackOutOfAFile",
                 {"Insert x.dat/../c.bin e.txt 0 1"},
                 1,
                 "",
                 {box(1, "x.dat/../c.bin", "File not exist", reason(std::errc::not_a_directory))},
                 {},
                 true}));

struct DeviceCase {
  std::string line;
  std::string console;
  // An empty list means the line succeeds; the test derives status 0 or 1 from it.
  std::vector<Report> reports = {};
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.line; }

class DeviceNameTest : public DryRunTest, public ::testing::WithParamInterface<DeviceCase> {};

// Windows finds a device such as NUL under its name, in any case of its
// letters, in every folder: a run writes into it and reads nothing from it,
// and the dry run, held against the run by run(), says the same.
TEST_P(DeviceNameTest, IsADeviceInTheDryRunAsInTheRun) {
  if (!target().windows) GTEST_SKIP() << "Windows' device names";
  write_file("c.bin", "0123456789abcdef");
  write_file("e.bin", "xyz");
  expect_run(run_script({GetParam().line}), GetParam().reports.empty() ? 0 : 1, GetParam().console,
             GetParam().reports);
  // No case changes c.bin. NUL, in any letter case, takes the writes, and as an external file it
  // gives nothing.
  EXPECT_EQ(read_file("c.bin"), "0123456789abcdef");
}

// Insert c.bin NUL prints no chunk line yet reports success. StoopidPatch fails with a box whose
// reason is that NUL is empty.
INSTANTIATE_TEST_SUITE_P(
    Nul, DeviceNameTest,
    ::testing::Values(
        DeviceCase{"RIPDATA c.bin NUL 0 10", "RIPPED\r\n"},
        DeviceCase{"RIPRAWPIC NUL p 0 1", "RIPPED\r\n"},
        DeviceCase{"InsertClear NUL e.bin 0 10",
                   "Clear chunk 0\r\nInsert chunk 0\r\nNUL - e.bin - Inserted\n"},
        DeviceCase{"Insert nul e.bin 0 3", "Insert chunk 0\r\nnul - e.bin - Inserted\n"},
        DeviceCase{"Clear Nul FF 0 10", "Cleared\r\n"},
        DeviceCase{"Insert c.bin NUL 0 3", "c.bin - NUL - Inserted\n"},
        DeviceCase{"StoopidPatch c.bin NUL 0 3 0",
                   "",
                   {box(1, "Error", "Не хватает виртуальной памяти!!!!", "NUL is empty")}}));

}  // namespace
}  // namespace quilbor::e2e
