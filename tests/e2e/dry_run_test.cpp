// The dry run: what a run would print, from a model of the files, with notes
// of its own. Every case that runs a script alone is also checked against a
// dry run of it (ScratchTest::run); these are the dry run's own cases.
#include <string>
#include <vector>

#include "harness.h"

namespace quilbor::e2e {
namespace {

class DryRunTest : public ScratchTest {
 protected:
  RunResult dry_run(std::initializer_list<std::string_view> lines) const {
    write_script(lines);
    return run({"--dry-run", "script.qbs"});
  }
};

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
  EXPECT_EQ(read_file("c.bin"), std::string("A123456789\0\0"
                                            "2345",
                                            16));
  EXPECT_EQ(read_file("copy.bin"), std::string("\0\0ab", 4));
}

struct NoteCase {
  std::vector<std::string> lines;
  std::string console;
  std::vector<Report> reports;
};

void PrintTo(const NoteCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.lines); }

class DryRunNoteTest : public DryRunTest, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(DryRunNoteTest, SaysWhatTheRealRunDoesWithoutAWord) {
  write_file("c.bin", "0123");
  write_file("e.bin", "abcdef");
  make_read_only("c.bin");
  std::string script;
  for (const std::string& line : GetParam().lines) script += line + "\r\n";
  write_file("script.qbs", script);
  expect_run(run({"--dry-run", "script.qbs"}), 0, GetParam().console, GetParam().reports);
  EXPECT_EQ(read_file("c.bin"), "0123");
  EXPECT_EQ(mode_of("c.bin"), 0444u);
}

const std::string kRead = "c.bin is read-only; the line would make it writable";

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
                  text_diagnostic(1, "note: c.bin would grow by 0x4 bytes, to 0x8")}},
        NoteCase{{"RIPDATA c.bin out.bin 0 2", "Insert c.bin e.bin 0 4"},
                 "RIPPED\r\nInsert chunk 0\r\nc.bin - e.bin - Inserted\n",
                 {text_diagnostic(1, "note: " + kRead)}}));

}  // namespace
}  // namespace quilbor::e2e
