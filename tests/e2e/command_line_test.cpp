// The command line: options, the script operand, and what each asks for.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace quilbor::e2e {
namespace {

constexpr std::string_view kVersion = "quilbor " QUILBOR_VERSION "\n";
constexpr std::string_view kInserted = "Insert chunk 0\r\nc.bin - e.bin - Inserted\n";

struct CommandLineCase {
  std::vector<std::string> arguments;
  int status;
  // The whole console: the banner only where a script runs.
  std::string console;
  std::vector<Report> reports;
  // c.bin, "...." before the run.
  std::string container;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.arguments);
}

class CommandLineTest : public ScratchTest,
                        public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineTest, DoesWhatItAsksFor) {
  write_file("c.bin", "....");
  write_file("e.bin", "xyz");
  write_file("script.qbs", "Insert c.bin e.bin 0 1\r\n");
  write_file("-n.qbs", "Insert c.bin e.bin 1 1\r\n");
  const RunResult result = run(GetParam().arguments);
  EXPECT_EQ(result.status, GetParam().status);
  EXPECT_EQ(result.out, console(GetParam().console));
  expect_reports(result, GetParam().reports);
  EXPECT_EQ(read_file("c.bin"), GetParam().container);
}

const std::string kRan = std::string(kBanner).append(kInserted);

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        CommandLineCase{{}, target().no_script_status, std::string(kBanner), {}, "...."},
        CommandLineCase{{"script.qbs"}, 0, kRan, {}, "x..."},
        CommandLineCase{{"--version"}, 0, std::string(kVersion), {}, "...."},
        // Options may follow the script, as GNU's tools take them.
        CommandLineCase{{"script.qbs", "-V"}, 0, std::string(kVersion), {}, "...."},
        CommandLineCase{
            {"--frob", "script.qbs"}, 2, "", {usage_error("unrecognized option '--frob'")}, "...."},
        CommandLineCase{
            {"script.qbs", "-x"}, 2, "", {usage_error("invalid option -- 'x'")}, "...."},
        CommandLineCase{
            {"script.qbs", "other.qbs"}, 2, "", {usage_error("extra operand 'other.qbs'")}, "...."},
        CommandLineCase{{"--"}, 2, "", {usage_error("missing script operand")}, "...."},
        // "--" ends the options: what follows is the script.
        CommandLineCase{{"--", "-n.qbs"}, 0, kRan, {}, ".x.."},
        CommandLineCase{{"-n", "script.qbs"}, 0, kRan, {}, "...."},
        CommandLineCase{{"script.qbs", "-j"},
                        2,
                        "",
                        {usage_error("option requires an argument -- 'j'")},
                        "...."},
        CommandLineCase{{"script.qbs", "--journal"},
                        2,
                        "",
                        {usage_error("option '--journal' requires an argument")},
                        "...."},
        CommandLineCase{{"--journal=", "script.qbs"},
                        2,
                        "",
                        {usage_error("the journal's name is empty")},
                        "...."},
        CommandLineCase{{"-n", "-j", "j.qbj", "script.qbs"},
                        2,
                        "",
                        {usage_error("--dry-run cannot be combined with --journal")},
                        "...."},
        CommandLineCase{{"--atomic", "--dry-run", "script.qbs"},
                        2,
                        "",
                        {usage_error("--dry-run cannot be combined with --atomic")},
                        "...."},
        CommandLineCase{{"--undo", "j.qbj", "-n"},
                        2,
                        "",
                        {usage_error("--undo cannot be combined with --dry-run")},
                        "...."},
        CommandLineCase{{"--undo", "j.qbj", "--atomic"},
                        2,
                        "",
                        {usage_error("--undo cannot be combined with a journal of its own")},
                        "...."},
        CommandLineCase{{"--undo", "j.qbj", "script.qbs"},
                        2,
                        "",
                        {usage_error("extra operand 'script.qbs'")},
                        "...."},
        CommandLineCase{{"--force", "script.qbs"},
                        2,
                        "",
                        {usage_error("--force goes with --undo")},
                        "...."},
        CommandLineCase{{"--undo", "j.qbj"},
                        1,
                        "",
                        {script_diagnostic("j.qbj", reason(std::errc::no_such_file_or_directory) +
                                                        "; nothing was undone")},
                        "...."}));

// The options a text names: "-n", "--dry-run" and the like, each once.
std::set<std::string> options_in(const std::string& text, const std::regex& option) {
  std::set<std::string> names;
  for (auto found = std::sregex_iterator(text.begin(), text.end(), option);
       found != std::sregex_iterator(); ++found) {
    names.insert((*found)[1].str());
  }
  return names;
}

// The manual's OPTIONS section, in mdoc: ".It Fl n , Fl \-dry\-run".
std::set<std::string> options_of_the_manual() {
  std::ifstream stream(QUILBOR_MANUAL);
  std::stringstream manual;
  manual << stream.rdbuf();
  std::string section = manual.str();
  section = section.substr(section.find("\n.Sh OPTIONS"));
  section = section.substr(0, section.find("\n.Sh ", 1));
  std::string items;
  std::istringstream lines(section);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".It Fl ")) items += std::regex_replace(line, std::regex(R"(\\)"), "") + "\n";
  }
  return options_in(items, std::regex(R"(Fl (-?[\w-]+))"));
}

using HelpTest = ScratchTest;

// The help shows every option the manual describes, each once, within the
// width of a terminal, and runs no script.
TEST_F(HelpTest, ShowsTheOptionsOfTheManual) {
  for (const std::string asked : {"--help", "-h"}) {
    const RunResult result = run({asked, "script.qbs"});
    EXPECT_EQ(result.status, 0) << asked;
    expect_reports(result, {});
    const std::string help = result.out;
    EXPECT_TRUE(help.starts_with(console("Usage: quilbor [OPTION]... SCRIPT\n"))) << help;
    std::set<std::string> manual;
    for (const std::string& name : options_of_the_manual()) manual.insert("-" + name);
    // "--" ends the options; it is none.
    manual.erase("--");
    const std::set<std::string> shown =
        options_in(help, std::regex(R"((?:^|\n) +(?:-\w, )?(--?[a-z][\w-]*))"));
    std::set<std::string> shown_short = options_in(help, std::regex(R"((?:^|\n) +(-\w),)"));
    std::set<std::string> all = shown;
    all.insert(shown_short.begin(), shown_short.end());
    EXPECT_EQ(all, manual) << help;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.find_last_not_of("\r") + 1, 80u) << line;
    }
  }
}

using StandardInputTest = ScratchTest;

// Its CR LF line ends stay, on Windows too.
TEST_F(StandardInputTest, IsTheScriptNamedDash) {
  write_file("c.bin", "....");
  write_file("e.bin", "xyz");
  expect_run(run({"-"}, {.input = "Insert c.bin e.bin 0 1\r\nInsert missing.bin e.bin 0 1\r\n"}), 1,
             kInserted, {box(2, "missing.bin", "File not exist", "-")});
  EXPECT_EQ(read_file("c.bin"), "x...");
}

}  // namespace
}  // namespace quilbor::e2e
