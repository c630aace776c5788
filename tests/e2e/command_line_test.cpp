// The command line: options, the script operand, and what each asks for.
#include <string>
#include <vector>

#include "harness.h"

namespace quilbor::e2e {
namespace {

constexpr std::string_view kUsage =
    "Usage: quilbor [OPTION]... SCRIPT\n"
    "       quilbor --undo JOURNAL\n"
    "Patch and extract byte ranges of container files, as the lines of SCRIPT say.\n"
    "With SCRIPT -, read the script from standard input.\n"
    "\n"
    "  -n, --dry-run       check the script against its files and print what a run\n"
    "                      would print, with notes, changing no file\n"
    "  -j, --journal=FILE  save in FILE, before the run changes anything, what puts\n"
    "                      every file back; FILE must not exist\n"
    "      --atomic        undo the whole run when a line fails (with a journal\n"
    "                      beside the script when -j names none)\n"
    "      --undo=JOURNAL  put every file back as it was before the journal's run\n"
    "      --force         with --undo: put back also files changed since the run\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0    every line that ran did what it said\n"
    "  1    a line failed, text of the script did not run, or the console failed\n"
    "  2    the command line is wrong, or names a journal that cannot be used\n"
    "  22   the script cannot be read\n"
    "  255  no script was given\n"
    "\n"
    "The manual: man quilbor, or README.md beside the program.\n";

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
        CommandLineCase{{"--help"}, 0, std::string(kUsage), {}, "...."},
        CommandLineCase{{"-h"}, 0, std::string(kUsage), {}, "...."},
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
