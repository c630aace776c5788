// Names in any language: a script that begins with UTF-8's byte order mark
// names its files in UTF-8, one without it in the system's code page; the
// command line names them as the system does; the console shows them as
// written, and a file or a pipe is given the script's own bytes.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace quilbor::e2e {
namespace {

constexpr std::string_view kMark = "\xEF\xBB\xBF";

struct NameCase {
  std::string name;
  // The script's one line, behind the mark.
  std::string line;
  // What the scratch folder holds before the run, and afterwards; names
  // in UTF-8, as Linux keeps them, and as Wine keeps a Windows name.
  std::vector<std::pair<std::string, std::string>> before;
  std::vector<std::pair<std::string, std::string>> after;
  int status;
  std::string console;
  std::vector<Report> reports = {};
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class NameTest : public ScratchTest, public ::testing::WithParamInterface<NameCase> {};

// Under Wine the system's code page is 1252, which holds none of these
// letters: only the mark makes them names. run() holds the dry run, the
// journal and its undo against the plain run.
TEST_P(NameTest, AUtf8ScriptNamesFilesInAnyLanguage) {
  const NameCase& c = GetParam();
  for (const auto& [name, bytes] : c.before) write_file(name, bytes);
  write_file("script.qbs", std::string(kMark) + c.line + "\r\n");
  expect_run(run({"script.qbs"}), c.status, c.console, c.reports);
  for (const auto& [name, bytes] : c.after) EXPECT_EQ(read_file(name), bytes) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Languages, NameTest,
    ::testing::Values(NameCase{"Cyrillic",
                               "Insert пример.bin данные.bin 0 2",
                               {{"пример.bin", "...."}, {"данные.bin", "ab"}},
                               {{"пример.bin", "ab.."}, {"данные.bin", "ab"}},
                               0,
                               "Insert chunk 0\r\nпример.bin - данные.bin - Inserted\n"},
                      NameCase{"Greek",
                               "RIPDATA κόσμος.bin έξοδος.bin 1 2",
                               {{"κόσμος.bin", "abcd"}},
                               {{"κόσμος.bin", "abcd"}, {"έξοδος.bin", "bc"}},
                               0,
                               "RIPPED\r\n"},
                      NameCase{"Japanese",
                               "Insert データ.dat 日本語.bin 2 2",
                               {{"データ.dat", "...."}, {"日本語.bin", "xy"}},
                               {{"データ.dat", "..xy"}},
                               0,
                               "Insert chunk 0\r\nデータ.dat - 日本語.bin - Inserted\n"},
                      NameCase{"AccentedLatin",
                               "Insert ça_été.bin crème.bin 1 1",
                               {{"ça_été.bin", "...."}, {"crème.bin", "z"}},
                               {{"ça_été.bin", ".z.."}},
                               0,
                               "Insert chunk 0\r\nça_été.bin - crème.bin - Inserted\n"},
                      // The box's caption, and the dry run's line, name it as written.
                      NameCase{"AMissingFile",
                               "Insert отсутствует.bin данные.bin 0 2",
                               {{"данные.bin", "ab"}},
                               {{"данные.bin", "ab"}},
                               1,
                               "",
                               {box(1, "отсутствует.bin", "File not exist", not_found())}},
                      // The dry run writes the Russian message in UTF-8 too.
                      NameCase{"TheRussianMessage",
                               "StoopidPatch пример.bin пусто.bin 0 0 0",
                               {{"пример.bin", "...."}, {"пусто.bin", ""}},
                               {{"пример.bin", "...."}},
                               1,
                               "",
                               {box(1, "Error", "Не хватает виртуальной памяти!!!!",
                                    "пусто.bin is empty")}}));

class CodePageTest : public ScratchTest {};

// A script without the mark keeps the meaning it always had: its names are
// in the system's code page (1252 under Wine), and its result lines are its
// own bytes; on Linux names are bytes.
TEST_F(CodePageTest, AScriptWithoutTheMarkNamesFilesInTheSystemsCodePage) {
  const std::string on_disk = target().windows ? "café.bin" : "caf\xE9.bin";
  write_file(on_disk, "....");
  write_file("d.bin", "ab");
  expect_run(run_script({"Insert caf\xE9.bin d.bin 0 2"}), 0,
             "Insert chunk 0\r\ncaf\xE9.bin - d.bin - Inserted\n");
  EXPECT_EQ(read_file(on_disk), "ab..");
}

// The script and the journal are named on the command line in any
// language, and the journal keeps the names for its undo.
TEST_F(CodePageTest, TheCommandLineNamesTheScriptAndTheJournalInAnyLanguage) {
  write_file("κόσμος.bin", "....");
  write_file("данные.bin", "ab");
  write_file("сценарий.qbs", std::string(kMark) + "Insert κόσμος.bin данные.bin 1 2\r\n");
  const std::string journal = "../журнал.qbj";
  const RunResult result = run({"-j", journal, "сценарий.qbs"});
  expect_run(result, 0, "Insert chunk 0\r\nκόσμος.bin - данные.bin - Inserted\n");
  EXPECT_EQ(read_file("κόσμος.bin"), ".ab.");
  ASSERT_TRUE(std::filesystem::exists(path(journal)));

  const RunResult undone = run({"--undo", journal});
  EXPECT_EQ(undone.status, 0) << undone.err;
  // What is not a script's run writes names in the system's code page.
  EXPECT_EQ(undone.out, console(in_system_code_page(journal) +
                                " - Undone: every file is as it was before the run\n"));
  EXPECT_EQ(read_file("κόσμος.bin"), "....");
  EXPECT_FALSE(std::filesystem::exists(path(journal)));
}

// A console is given every name as it is, whatever the script's code; a
// file is given the script's bytes.
TEST_F(CodePageTest, AConsoleShowsNamesAsWrittenWhereAFileGetsTheCodePage) {
  write_file("σενάριο.qbs", "Insert c.bin e.bin 0 1");
  const std::string unended =
      "quilbor: σενάριο.qbs:1: the line does not end in CR LF and was not run";
  const RunResult watched = run_watched({"σενάριο.qbs"});
  EXPECT_EQ(watched.status, 1);
  EXPECT_NE(watched.err.find(unended), std::string::npos) << watched.err;

  const RunResult filed = run({"σενάριο.qbs"});
  EXPECT_EQ(filed.status, 1);
  EXPECT_EQ(seen_err(filed), console(in_system_code_page(unended) + "\n"));
}

}  // namespace
}  // namespace quilbor::e2e
