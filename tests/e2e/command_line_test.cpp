// The command line: options, the script operand, and what each asks for.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace quilbor::e2e {
namespace {

// The entire output expected of --version or -V; QUILBOR_VERSION comes from the build, so the test
// follows whatever version it is given.
constexpr std::string_view kVersion = "quilbor " QUILBOR_VERSION "\n";
// What running script.qbs prints, with the line ends written as here; each comparison passes it
// through console() first.
constexpr std::string_view kInserted = "Insert chunk 0\r\nc.bin - e.bin - Inserted\n";

// One command line and everything it should lead to: exit status, console, reports and the
// container afterwards.
struct CommandLineCase {
  std::vector<std::string> arguments;
  // 0 for a run that succeeds and 2 for each usage error in the cases below.
  int status;
  // The whole console: the banner only where a script runs.
  std::string console;
  std::vector<Report> reports;
  // c.bin, "...." before the run.
  std::string container;
};

// Cases are named by their arguments, since they carry no name of their own.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.arguments);
}

class CommandLineTest : public ScratchTest,
                        public ::testing::WithParamInterface<CommandLineCase> {};

// Every case starts from the same files: script.qbs inserts e.bin's first byte x at offset 0, and
// -n.qbs inserts it at offset 1. So "x..." shows that script.qbs ran, ".x.." that -n.qbs ran, and
// "...." that nothing was written.
TEST_P(CommandLineTest, DoesWhatItAsksFor) {
  write_file("c.bin", "....");
  write_file("e.bin", "xyz");
  write_file("script.qbs", "Insert c.bin e.bin 0 1\r\n");
  // A script name that begins with a dash would be read as options, so it can be reached only
  // behind "--".
  write_file("-n.qbs", "Insert c.bin e.bin 1 1\r\n");
  const RunResult result = run(GetParam().arguments);
  EXPECT_EQ(result.status, GetParam().status);
  EXPECT_EQ(result.out, console(GetParam().console));
  expect_reports(result, GetParam().reports);
  EXPECT_EQ(read_file("c.bin"), GetParam().container);
}

// A run's whole console: the banner, then the insert's lines.
const std::string kRan = std::string(kBanner).append(kInserted);

// Usage errors exit with 2, print nothing and leave c.bin as it was. A dry run still prints the
// insert's lines but only reports what it would change. With no arguments, only the banner shows
// and the status is the target's own. The last case names a journal that does not exist and fails
// with 1.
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
        CommandLineCase{
            {"-n", "script.qbs"}, 0, kRan, {would("change", "c.bin"), dry_run_end()}, "...."},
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
        CommandLineCase{{"--undo", "j.qbj", "--strict"},
                        2,
                        "",
                        {usage_error("--undo cannot be combined with --strict")},
                        "...."},
        CommandLineCase{{"--progress", "--undo", "j.qbj"},
                        2,
                        "",
                        {usage_error("--undo cannot be combined with --progress")},
                        "...."},
        CommandLineCase{{"--undo", "j.qbj", "script.qbs"},
                        2,
                        "",
                        {usage_error("extra operand 'script.qbs'")},
                        "...."},
        CommandLineCase{
            {"--force", "script.qbs"}, 2, "", {usage_error("--force goes with --undo")}, "...."},
        CommandLineCase{
            {"--make", "a", "b"}, 2, "", {usage_error("missing script operand")}, "...."},
        CommandLineCase{
            {"--make", "a", "b", "s.qbs", "d"}, 2, "", {usage_error("extra operand 'd'")}, "...."},
        CommandLineCase{{"--make", "-n", "a", "b", "s.qbs"},
                        2,
                        "",
                        {usage_error("--make cannot be combined with --dry-run")},
                        "...."},
        CommandLineCase{{"--make", "--atomic", "a", "b", "s.qbs"},
                        2,
                        "",
                        {usage_error("--make cannot be combined with a journal")},
                        "...."},
        CommandLineCase{{"--make", "--strict", "a", "b", "s.qbs"},
                        2,
                        "",
                        {usage_error("--make cannot be combined with --strict")},
                        "...."},
        CommandLineCase{{"--make", "", "b", "s.qbs"},
                        2,
                        "",
                        {usage_error("the old version's name is empty")},
                        "...."},
        CommandLineCase{{"--make", "a", "b", "-"},
                        2,
                        "",
                        {usage_error("--make writes the script into a file; name one, not -")},
                        "...."},
        // getopt's '=' gives --make one of its three operands.
        CommandLineCase{
            {"--make=a", "b", "s.qbs"},
            2,
            "",
            {usage_error("--make takes no argument; write quilbor --make OLD NEW SCRIPT")},
            "...."},
        CommandLineCase{{"--atomic=yes", "script.qbs"},
                        2,
                        "",
                        {usage_error("option '--atomic' doesn't allow an argument")},
                        "...."},
        // An option given again names what it names once: never the last
        // silently.
        CommandLineCase{{"-j", "a.qbj", "--journal=b.qbj", "script.qbs"},
                        2,
                        "",
                        {usage_error("--journal given more than once")},
                        "...."},
        CommandLineCase{{"--undo", "a.qbj", "--undo=b.qbj"},
                        2,
                        "",
                        {usage_error("--undo given more than once")},
                        "...."},
        CommandLineCase{{"--make", "a", "b", "s.qbs", "--make"},
                        2,
                        "",
                        {usage_error("--make given more than once")},
                        "...."},
        CommandLineCase{{"--undo", "j.qbj"},
                        1,
                        "",
                        {script_diagnostic("j.qbj", reason(std::errc::no_such_file_or_directory) +
                                                        "; nothing was undone")},
                        "...."}));

// The options a text names: "-n", "--dry-run" and the like, each once.
std::set<std::string> options_in(const std::string& text, const std::regex& option) {
  // Group 1 of each match is the option's name; the set keeps each name once, whatever the order
  // of the matches.
  std::set<std::string> names;
  for (auto found = std::sregex_iterator(text.begin(), text.end(), option);
       found != std::sregex_iterator(); ++found) {
    names.insert((*found)[1].str());
  }
  return names;
}

// The items of a section of the manual, in mdoc, each a line that begins
// with `item`, without the escapes: ".It Fl n , Fl -dry-run".
std::vector<std::string> items_of_the_manual(std::string_view section_name, std::string_view item) {
  // The whole manual is read into one string from the file that the QUILBOR_MANUAL macro names.
  std::ifstream stream(QUILBOR_MANUAL);
  std::stringstream manual;
  manual << stream.rdbuf();
  std::string section = manual.str();
  // The section runs from its .Sh line to the next one; searching from 1 skips the newline that
  // starts the section's own heading. A missing section gives npos, and substr then throws
  // std::out_of_range.
  section = section.substr(section.find("\n.Sh " + std::string(section_name)));
  section = section.substr(0, section.find("\n.Sh ", 1));
  std::vector<std::string> items;
  std::istringstream lines(section);
  for (std::string line; std::getline(lines, line);) {
    // mdoc writes a dash as \-, so dropping every backslash turns "\-dry\-run" into "-dry-run".
    if (line.starts_with(item)) items.push_back(std::regex_replace(line, std::regex(R"(\\)"), ""));
  }
  return items;
}

// The manual's OPTIONS section: ".It Fl n , Fl \-dry\-run".
std::set<std::string> options_of_the_manual() {
  std::string items;
  for (const std::string& item : items_of_the_manual("OPTIONS", ".It Fl ")) items += item + "\n";
  // From ".It Fl n , Fl -dry-run" the regex captures "n" and "-dry-run"; the test adds one more
  // dash in front, which gives -n and --dry-run.
  return options_in(items, std::regex(R"(Fl (-?[\w-]+))"));
}

// The manual's COMMANDS section, each keyword with its fields as the help
// writes them: ".It Cm Insert Ar container external offset size Op Ar
// external_offset" is "Insert CONTAINER EXTERNAL OFFSET SIZE [EXTERNAL_OFFSET]".
std::vector<std::string> commands_of_the_manual() {
  std::vector<std::string> commands;
  for (const std::string& item : items_of_the_manual("COMMANDS", ".It Cm ")) {
    std::istringstream words(item.substr(std::string_view(".It Cm ").size()));
    std::string command;
    // The first word is the keyword and is kept as written; only the fields after it are
    // upper-cased.
    words >> command;
    bool optional = false;
    for (std::string word; words >> word;) {
      if (word == "Ar") continue;
      // Once an Op is seen, every later field is bracketed on its own: "Op Ar a b" gives "[A]
      // [B]".
      if (word == "Op") {
        optional = true;
        continue;
      }
      // Each char goes to toupper as unsigned char, since a negative value other than EOF is
      // undefined for it.
      std::ranges::transform(word, word.begin(), [](unsigned char c) { return std::toupper(c); });
      command.append(" ").append(optional ? std::string("[").append(word).append("]") : word);
    }
    commands.push_back(command);
  }
  return commands;
}

using HelpTest = ScratchTest;

// The help shows every option and every command the manual describes, each
// option once and each command with its fields, within the rows and columns
// of a console window, and runs no script.
TEST_F(HelpTest, ShowsTheOptionsAndCommandsOfTheManual) {
  // Both spellings must behave alike. script.qbs is named after the option but never created, and
  // the run must still end with 0 and no report.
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
    // A shown option is the first word of an indented row, after an optional short form and a
    // comma: "  -n, --dry-run" gives --dry-run here and -n from the next regex. Their union must
    // equal the manual's set, so an option missing from either side fails the test.
    const std::set<std::string> shown =
        options_in(help, std::regex(R"((?:^|\n) +(?:-\w, )?(--?[a-z][\w-]*))"));
    std::set<std::string> shown_short = options_in(help, std::regex(R"((?:^|\n) +(-\w),)"));
    std::set<std::string> all = shown;
    all.insert(shown_short.begin(), shown_short.end());
    EXPECT_EQ(all, manual) << help;
    // Each command begins a row, or follows another's fields on it.
    std::string squeezed = std::regex_replace(help, std::regex("\r"), "");
    const std::vector<std::string> commands = commands_of_the_manual();
    // Fourteen, as many as the keyword constants that script_text.h declares.
    EXPECT_EQ(commands.size(), 14u);
    for (const std::string& command : commands) {
      // Brackets become literal and each space matches a run of spaces, so the padding between
      // columns does not matter. The two spaces or line end on each side keep a keyword from
      // matching inside a longer row or in a field list that is cut short.
      const std::string brackets_escaped = std::regex_replace(
          std::regex_replace(command, std::regex(R"([\[\]])"), R"(\$&)"), std::regex(" "), " +");
      EXPECT_TRUE(std::regex_search(squeezed, std::regex("(\n|  )" + brackets_escaped + "(  |\n)")))
          << command << " in\n"
          << help;
    }
    std::istringstream lines(help);
    int rows = 0;
    // Every row the help prints counts, empty ones included.
    for (std::string line; std::getline(lines, line); ++rows) {
      // The width leaves out trailing CRs; for an empty row, find_last_not_of gives npos, and npos
      // + 1 wraps to 0.
      EXPECT_LE(line.find_last_not_of("\r") + 1, 80u) << line;
    }
    // A console window of Windows shows 30 rows.
    EXPECT_LE(rows, 30) << help;
  }
}

using StandardInputTest = ScratchTest;

// Its CR LF line ends stay, on Windows too.
TEST_F(StandardInputTest, IsTheScriptNamedDash) {
  write_file("c.bin", "....");
  write_file("e.bin", "xyz");
  expect_run(run({"-"}, {.input = "Insert c.bin e.bin 0 1\r\nInsert missing.bin e.bin 0 1\r\n"}), 1,
             kInserted, {box(2, "missing.bin", "File not exist", not_found(), "-")});
  EXPECT_EQ(read_file("c.bin"), "x...");
}

}  // namespace
}  // namespace quilbor::e2e
