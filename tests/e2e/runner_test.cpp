// The runner: arguments, exit statuses, lines, fields and keywords. Insert
// lines show what ran, since it is the one command whose every run shows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace quilbor::e2e {
namespace {

using namespace std::string_literals;

std::string hex(int value) {
  char text[9];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

class RunnerTest : public ScratchTest {
 protected:
  void SetUp() override { write_file("e.bin", "xyz"); }
};

TEST_F(RunnerTest, AScriptThatCannotBeReadEndsTheRunWithStatus22) {
  expect_run(run({"missing.qbs"}), 22, "",
             {script_diagnostic("missing.qbs", reason(std::errc::no_such_file_or_directory))});
}

constexpr std::string_view kNotEnded = "the line does not end in CR LF and was not run";
constexpr std::string_view kNoCrLf =
    "no line ends in CR LF, so none was run: lines run only when they end in CR LF, as Windows "
    "editors write them; convert the file, for example with unix2dos";
constexpr std::string_view kCrOnly =
    "no line ends in CR LF, so none was run: its lines end in CR alone, as old Mac editors wrote "
    "them, and lines run only when they end in CR LF; convert the file, for example with "
    "mac2unix and then unix2dos";

struct ScriptTextCase {
  std::string script;
  int status;
  std::string console;
  std::vector<Report> reports;
  std::string container;  // "...." afterwards
};

void PrintTo(const ScriptTextCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.script);
}

class ScriptTextTest : public RunnerTest, public ::testing::WithParamInterface<ScriptTextCase> {};

// Lines run only when they end in CR LF; text that does not run for that
// reason is reported, where a line skipped as a comment is not.
TEST_P(ScriptTextTest, RunsCrLfLinesAndReportsTextThatDoesNot) {
  write_file("c.bin", "....");
  write_file("script.qbs", GetParam().script);
  expect_run(run({"script.qbs"}), GetParam().status, GetParam().console, GetParam().reports);
  EXPECT_EQ(read_file("c.bin"), GetParam().container);
}

const std::string kInserted = "Insert chunk 0\r\nc.bin - e.bin - Inserted\n";

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptTextTest,
    ::testing::Values(
        ScriptTextCase{"", 0, "", {}, "...."}, ScriptTextCase{" \t\n\n\0", 0, "", {}, "...."},
        ScriptTextCase{"I", 1, "", {text_diagnostic(1, kNotEnded)}, "...."},
        ScriptTextCase{"Insert c.bin e.bin 0 1", 1, "", {text_diagnostic(1, kNotEnded)}, "...."},
        // Saved with LF line ends, as Linux editors do.
        ScriptTextCase{"Insert c.bin e.bin 0 1\nInsert c.bin e.bin 1 1\n",
                       1,
                       "",
                       {text_diagnostic(1, kNoCrLf)},
                       "...."},
        ScriptTextCase{
            "Insert c.bin e.bin 0 1\r\nInsert c.bin e.bin 1 1 1\r\nInsert c.bin e.bin 2 1 2",
            1,
            kInserted + kInserted,
            {text_diagnostic(3, kNotEnded)},
            "xy.."},
        ScriptTextCase{"Insert c.bin e.bin 0 1\r\n; a comment\n\n",
                       1,
                       kInserted,
                       {text_diagnostic(2, kNotEnded)},
                       "x..."},
        ScriptTextCase{"Insert c.bin e.bin 0 1\r\n \n\t", 0, kInserted, {}, "x..."},
        // One line: the scan reads across the LFs, so only the first command
        // runs, with its numbers from the second row.
        ScriptTextCase{"Insert c.bin\ne.bin\n2 1\nInsert c.bin e.bin 0 3\r\n",
                       1,
                       kInserted,
                       {text_diagnostic(1,
                                        "line feed inside the line: the text after it does not run "
                                        "as a line of its own; lines end only at CR LF")},
                       "..x."},
        ScriptTextCase{
            "Insert c.bin e.bin 1 1\rInsert c.bin e.bin 0 3\r\n",
            1,
            kInserted,
            {text_diagnostic(1,
                             "carriage return inside the line: the text after it does not "
                             "run as a line of its own; lines end only at CR LF")},
            ".x.."},
        // Saved with CR line ends, as old Mac editors do.
        ScriptTextCase{"Insert c.bin e.bin 0 1\rInsert c.bin e.bin 1 1\r",
                       1,
                       "",
                       {text_diagnostic(1, kCrOnly)},
                       "...."},
        // DOS editors end the text with Ctrl-Z; text behind it is not blank.
        ScriptTextCase{"Insert c.bin e.bin 0 1\r\n\x1A", 0, kInserted, {}, "x..."},
        ScriptTextCase{"Insert c.bin e.bin 0 1\r\n \x1A", 0, kInserted, {}, "x..."},
        ScriptTextCase{"Insert c.bin e.bin 0 1\r\n\x1AInsert",
                       1,
                       kInserted,
                       {text_diagnostic(2, kNotEnded)},
                       "x..."},
        // A line break with nothing behind it hides nothing.
        ScriptTextCase{"Insert c.bin e.bin 1 1 \n\r\n", 0, kInserted, {}, ".x.."},
        // Windows' Notepad begins a script with a byte order mark.
        ScriptTextCase{"\xEF\xBB\xBFInsert c.bin e.bin 0 1\r\n", 0, kInserted, {}, "x..."},
        ScriptTextCase{
            "\xFF\xFEI\0n\0s\0\r\0\n\0"s,
            22,
            "",
            {script_diagnostic("script.qbs", "UTF-16 text; save the script as 8-bit text")},
            "...."},
        ScriptTextCase{
            "\xFE\xFF\0I\0n\0s\0\r\0\n"s,
            22,
            "",
            {script_diagnostic("script.qbs", "UTF-16 text; save the script as 8-bit text")},
            "...."}));

TEST_F(RunnerTest, LinesThatNameNoCommandAreSkippedSilently) {
  write_file("c.bin", "....");
  expect_run(
      run_script({"", "   \t", "; Insert c.bin e.bin 0 1", "Ins c.bin e.bin 0 1", "Insert",
                  "Insert c.bin", "xInsert c.bin e.bin 0 1", "// comment with many words 0 1 2 3"}),
      0, "");
  EXPECT_EQ(read_file("c.bin"), "....");
}

TEST_F(RunnerTest, KeywordsMatchAsPrefixesInAnyCase) {
  write_file("c.bin", "....");
  expect_run(run_script({"iNsErT c.bin e.bin 0 1", "Insertion c.bin e.bin 1 1 1",
                         "INSERT_ALL c.bin e.bin 2 1 2", "InsertClearNow c.bin e.bin 3 1 2"}),
             0,
             "Insert chunk 0\r\nc.bin - e.bin - Inserted\n"
             "Insert chunk 0\r\nc.bin - e.bin - Inserted\n"
             "Insert chunk 0\r\nc.bin - e.bin - Inserted\n"
             "Clear chunk 0\r\nInsert chunk 0\r\nc.bin - e.bin - Inserted\n");
  EXPECT_EQ(read_file("c.bin"), "xyzz");
}

TEST_F(RunnerTest, AConsoleThatTakesNoLinesFailsTheRun) {
  if (!target().device_files) GTEST_SKIP() << "/dev/full";
  write_file("c.bin", "....");
  write_script({"Insert c.bin e.bin 0 1"});
  const RunResult result = run({"script.qbs"}, {.console = "/dev/full"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "quilbor: standard output: " + reason(std::errc::no_space_on_device) + "\n");
  EXPECT_EQ(read_file("c.bin"), "x...");
}

TEST_F(RunnerTest, AConsoleWhoseReaderHasGoneStillRunsEveryLine) {
  constexpr int kLines = 4000;
  std::string script;
  for (int i = 0; i < kLines; ++i) script += "Insert c.bin e.bin " + hex(i) + " 1\r\n";
  write_file("script.qbs", script);
  write_file("c.bin", std::string(kLines, '.'));
  const RunResult result = run({"script.qbs"}, {.console_reader_gone = true});
  EXPECT_EQ(result.status, 1);
  expect_reports(result, {tool_diagnostic("standard output: " + reason(std::errc::broken_pipe))});
  EXPECT_EQ(read_file("c.bin"), std::string(kLines, 'x'));
}

class ClosedStreamTest : public RunnerTest, public ::testing::WithParamInterface<int> {};

// A file that the script opens never takes the place of a stream the caller
// closed, so no console text lands in a container.
TEST_P(ClosedStreamTest, ReceivesNoFileOfTheScript) {
  const std::string container(0x1000, 'A');
  write_file("c.bin", container);
  write_script({"Clear c.bin 00 2000 10", "Clear c.bin 42 0 10"});
  const RunResult result = run({"script.qbs"}, {.closed_descriptor = GetParam()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_file("c.bin"), std::string(0x10, 'B') + container.substr(0x10));
  if (GetParam() == 1) {
    // Under Wine one of Wine's own files takes the descriptor before the
    // program starts, and the program finds a stdout that it cannot write.
    if (target().windows) return;
    expect_reports(result, {diagnostic(1, "c.bin",
                                       "offset 0x2000 lies past its end at 0x1000; 2000 is read "
                                       "as hexadecimal (0x2000); as a decimal number it would be "
                                       "0x7D0")});
  } else {
    EXPECT_EQ(result.out, console(std::string(kBanner) + "Cleared\r\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(StdoutAndStderr, ClosedStreamTest, ::testing::Values(1, 2));

TEST_F(RunnerTest, AScriptFromAPipeIsReadToItsEnd) {
  if (target().windows) GTEST_SKIP() << "/dev/stdin";
  write_file("c.bin", "....");
  expect_run(
      run({"/dev/stdin"}, {.input = "Insert c.bin e.bin 0 1\r\nInsert c.bin e.bin 2 1 1\r\n"}), 0,
      "Insert chunk 0\r\nc.bin - e.bin - Inserted\nInsert chunk 0\r\nc.bin - e.bin - Inserted\n");
  EXPECT_EQ(read_file("c.bin"), "x.y.");
}

TEST_F(RunnerTest, AMessageHoldsTheRunUntilEnterAtATerminal) {
  if (target().windows) GTEST_SKIP() << "boxes are windows";
  write_script({"Insert missing.bin e.bin 0 1"});
  const TerminalRun run = run_at_terminal({"script.qbs"}, std::chrono::milliseconds(300));
  EXPECT_TRUE(run.waited_for_enter);
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.err, "quilbor: script.qbs:1: missing.bin: File not exist (" + not_found() +
                                ")\n(press Enter to go on)\n");
}

struct ConsoleWindowCase {
  std::string name;
  Starter starter;
  std::vector<std::string> arguments;
  int status;
  std::string console_lines;
};

void PrintTo(const ConsoleWindowCase& c, std::ostream* os) { *os << c.name; }

class ConsoleWindowTest : public RunnerTest,
                          public ::testing::WithParamInterface<ConsoleWindowCase> {};

// A console window that Windows made for the run alone, as Explorer does,
// closes when the run ends: there the run asks for Enter, after all else it
// wrote. A terminal's window, or a shell's, stays open.
TEST_P(ConsoleWindowTest, WaitsForEnterOnlyWhenAloneOnItsConsole) {
  const ConsoleWindowCase& c = GetParam();
  write_file("c.bin", "....");
  write_script({"Insert c.bin e.bin 0 1"});
  const bool waits = target().windows && c.starter == Starter::Terminal;
  // A Windows run ends within a few seconds under Wine, a Linux one at once.
  const auto pause = std::chrono::milliseconds(target().windows ? 5000 : 300);
  const TerminalRun run = run_at_terminal(c.arguments, pause, c.starter);
  EXPECT_EQ(run.waited_for_enter, waits);
  EXPECT_EQ(run.result.status, c.status == -1 ? target().no_script_status : c.status);
  EXPECT_EQ(run.result.out, console(std::string(kBanner).append(c.console_lines)));
  EXPECT_EQ(run.result.err, waits ? console("Press Enter to close this window.\n") : "");
}

INSTANTIATE_TEST_SUITE_P(
    Starters, ConsoleWindowTest,
    ::testing::Values(ConsoleWindowCase{"ADoubleClick", Starter::Terminal, {}, -1, ""},
                      ConsoleWindowCase{"AScriptDroppedOnIt",
                                        Starter::Terminal,
                                        {"script.qbs"},
                                        0,
                                        "Insert chunk 0\r\nc.bin - e.bin - Inserted\n"},
                      ConsoleWindowCase{"AShell",
                                        Starter::Shell,
                                        {"script.qbs"},
                                        0,
                                        "Insert chunk 0\r\nc.bin - e.bin - Inserted\n"},
                      ConsoleWindowCase{"AShellWithoutAScript", Starter::Shell, {}, -1, ""}));

struct LineCase {
  std::string name;
  // The files before the run, by name; e.bin is "xyz" where it is not given.
  std::map<std::string, std::string> files;
  std::string script;
  int status;
  std::string console;
  std::vector<Report> reports;
  // Files afterwards, by name.
  std::map<std::string, std::string> after;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineTest : public RunnerTest, public ::testing::WithParamInterface<LineCase> {};

// How a line's text becomes what it runs: its fields, numbers, words and
// paths.
TEST_P(LineTest, RunsWhatItsTextSays) {
  for (const auto& [name, bytes] : GetParam().files) write_file(name, bytes);
  write_file("script.qbs", GetParam().script);
  expect_run(run({"script.qbs"}), GetParam().status, GetParam().console, GetParam().reports);
  for (const auto& [name, bytes] : GetParam().after) EXPECT_EQ(read_file(name), bytes) << name;
}

std::string lines(std::initializer_list<std::string_view> texts) {
  std::string script;
  for (std::string_view text : texts) script.append(text).append("\r\n");
  return script;
}

std::string inserted(std::string_view container, std::string_view external = "e.bin") {
  return "Insert chunk 0\r\n" + std::string(container) + " - " + std::string(external) +
         " - Inserted\n";
}

// A path of over a thousand bytes, far past Windows' MAX_PATH, on a line of
// over 20000 bytes.
std::string longest_folder() {
  std::string folder;
  for (int i = 0; folder.size() + 13 <= 1100; ++i) {
    folder += "folder" + std::to_string(i % 10) + "/";
  }
  return folder;
}

std::string many_lines(int count) {
  std::string script;
  for (int i = 0; i < count; ++i) {
    script +=
        "Insert c.bin e.bin " + std::to_string(i % 3) + " 1 " + std::to_string(i % 3) + "\r\n";
  }
  return script;
}

std::string repeated(std::string_view text, int count) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineTest,
    ::testing::Values(
        LineCase{"FieldCountsDecideWhetherALineRuns",
                 {{"c.bin", "........"}},
                 lines({
                     "Insert c.bin e.bin 0",         // four fields: skipped
                     "Insert c.bin e.bin zz 1",      // fourth field no number: three fields
                     "Insert c.bin e.bin 1 1",       // five: external offset 0
                     "Insert c.bin e.bin 3 1 2",     // six
                     "Insert c.bin e.bin 4 1 1 FF",  // a seventh is ignored
                 }),
                 0,
                 inserted("c.bin") + inserted("c.bin") + inserted("c.bin"),
                 {},
                 {{"c.bin", ".x.zy..."}}},
        // "end" gives external offset 0xE.
        LineCase{"ASixthWordReadsAsFarAsItsHexDigitsGo",
                 {{"e.bin", pattern(0x20, 1)}, {"c.bin", ""}},
                 lines({"Insert c.bin e.bin 0 2 end"}),
                 0,
                 inserted("c.bin"),
                 {},
                 {{"c.bin", pattern(0x20, 1).substr(0xE, 2)}}},
        LineCase{"ANumberWiderThan64BitsRefusesItsLine",
                 {{"c.bin", "...."}},
                 lines({"Insert c.bin e.bin 10000000000000000 1",
                        "Insert c.bin e.bin 0 1 0x1FFFFFFFFFFFFFFFF", "Insert c.bin e.bin 0 1"}),
                 1,
                 inserted("c.bin"),
                 {diagnostic(1, "10000000000000000", "hexadecimal number wider than 64 bits"),
                  diagnostic(2, "0x1FFFFFFFFFFFFFFFF", "hexadecimal number wider than 64 bits")},
                 {{"c.bin", "x..."}}},
        LineCase{"ANulEndsItsLine",
                 {{"c.bin", "...."}},
                 "Insert c.bin e.bin 0 1\0 1\r\nInsert c.bin\0e.bin 1 1\r\n"s,
                 0,
                 inserted("c.bin"),
                 {},
                 {{"c.bin", "x..."}}},
        LineCase{"CaretsInPathsAreSpaces",
                 {{"My Data/c b.bin", "...."}, {"e f.bin", "xyz"}},
                 lines({"Insert My^Data/c^b.bin e^f.bin 1 2", "Insert No^Such.bin e^f.bin 0 1"}),
                 1,
                 inserted("My Data/c b.bin", "e f.bin"),
                 {box(2, "No Such.bin", "File not exist", not_found())},
                 {{"My Data/c b.bin", ".xy."}}},
        LineCase{"BackslashesInPathsSeparateFolders",
                 {{"sub/dir/c.bin", "...."}},
                 lines({"Insert sub\\dir\\c.bin .\\e.bin 0 3"}),
                 0,
                 inserted("sub\\dir\\c.bin", ".\\e.bin"),
                 {},
                 {{"sub/dir/c.bin", "xyz."}}},
        LineCase{
            "LinesAndWordsHaveNoLengthLimit",
            {{longest_folder() + "c.bin", "...."}},
            lines({"Insert " + longest_folder() + "c.bin" + std::string(20000, ' ') + "e.bin 0 1"}),
            0,
            inserted(longest_folder() + "c.bin"),
            {},
            {{longest_folder() + "c.bin", "x..."}}},
        LineCase{"ScriptsOfManyLinesRunEveryLine",
                 {{"c.bin", "..."}},
                 many_lines(33000),
                 0,
                 repeated(inserted("c.bin"), 33000),
                 {},
                 {{"c.bin", "xyz"}}},
        LineCase{"ALineThatWritesTheScriptDoesNotChangeWhatRuns",
                 {{"c.bin", "...."}, {"e.bin", "Insert c.bin e.bin 3 1\r\n"}},
                 lines({"Insert script.qbs e.bin 0 FFFFFFFF", "Insert c.bin e.bin 0 1"}),
                 0,
                 inserted("script.qbs") + inserted("c.bin"),
                 {},
                 {{"c.bin", "I..."}}}));

// A folder of `length` bytes from the scratch folder, of names that the
// file systems take.
std::string folder_of_length(std::size_t length) {
  std::string folder;
  for (char name = 'a'; folder.size() < length; ++name) {
    folder += std::string(std::min<std::size_t>(100, length - folder.size()) - 1, name) + "/";
  }
  return folder;
}

class LongPathTest : public RunnerTest, public ::testing::WithParamInterface<std::size_t> {};

// Paths past Windows' MAX_PATH of 260 characters work as any other: the
// script's, a container's, an output's and a journal's, in a run, its dry
// run, its journal and its undo.
TEST_P(LongPathTest, WorksAtAnyLength) {
  const std::string folder = folder_of_length(GetParam());
  std::filesystem::create_directories(path(folder));
  write_file(folder + "c.bin", "....");
  const std::string script = folder + "script.qbs";
  write_file(script, "Insert " + folder + "c.bin e.bin 0 1\r\nRIPDATA " + folder + "c.bin " +
                         folder + "out.bin 0 2\r\n");
  const std::string journal = folder + "j.qbj";
  const std::string console_lines = inserted(folder + "c.bin") + "RIPPED\r\n";
  expect_run(run({"-j", journal, script}), 0, console_lines);
  const RunResult undone = run({"--undo", journal});
  EXPECT_EQ(undone.status, 0);
  EXPECT_EQ(undone.out, console(journal + " - Undone: every file is as it was before the run\n"));
  expect_reports(undone, {});
  EXPECT_EQ(read_file(folder + "c.bin"), "....");
  EXPECT_FALSE(std::filesystem::exists(path(folder + "out.bin")));

  expect_run(run({script}), 0, console_lines);
  EXPECT_EQ(read_file(folder + "c.bin"), "x...");
  EXPECT_EQ(read_file(folder + "out.bin"), "x.");
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongPathTest, ::testing::Values(300, 1000));

}  // namespace
}  // namespace quilbor::e2e
