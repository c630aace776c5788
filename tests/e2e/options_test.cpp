// What -q and --strict change in a run of a script.
#include <string>
#include <vector>

#include "harness.h"

namespace quilbor::e2e {
namespace {

// The script-level message --strict reports when its check finds a fault; the three strict rows
// that expect it all leave c.bin as "....", because even their valid first line is not run.
constexpr std::string_view kNotClean = "--strict: the script does not check clean; no line was run";

// One row of the table: the options, the script's lines, and the status, console, reports and
// c.bin contents the run must end with.
struct OptionCase {
  std::string name;
  // Passed in this order, ahead of the script's name.
  std::vector<std::string> options;
  std::vector<std::string> lines;
  int status;
  // The whole console, banner and all.
  std::string console;
  std::vector<Report> reports;
  // c.bin, "...." before the run.
  std::string container;
};

// Lets gtest name a failing row by its name rather than by its fields.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class OptionTest : public ScratchTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionTest, ChangesWhatTheRunTellsAndDoes) {
  // Both files are written afresh for every row, so each row's expected container starts from
  // "....".
  write_file("c.bin", "....");
  write_file("e.bin", "xy");
  std::string script;
  // Every line, the last included, gets CR LF, since a line without it is not run.
  for (const std::string& line : GetParam().lines) script += line + "\r\n";
  write_file("script.qbs", script);
  std::vector<std::string> arguments = GetParam().options;
  arguments.push_back("script.qbs");
  // With {"-q"}, for example, the command line is {"-q", "script.qbs"}.
  const RunResult result = run(arguments);
  EXPECT_EQ(result.status, GetParam().status);
  EXPECT_EQ(result.out, console(GetParam().console));
  expect_reports(result, GetParam().reports);
  // After a dry run, or a strict check that fails, this must still be "....".
  EXPECT_EQ(read_file("c.bin"), GetParam().container);
}

// The unquieted console of one Insert into c.bin: the chunk line and then the result line; the
// quiet rows expect only the result line, with no banner.
const std::string kInserted = "Insert chunk 0\r\nc.bin - e.bin - Inserted\n";
// 0x1A is 26, well past the 4 bytes of c.bin, so the third line of the Quiet row fails, giving
// status 1.
const std::string kPastTheEnd = "offset 0x1A lies past its end at 0x4";
const std::string kMisspelt =
    "note: 'Insret' names no command; the line is skipped (did you mean Insert?)";

// In the Quiet row the first two lines' writes stay although the third fails; the expected bytes
// are built with an explicit length of 4, as the literal holds a NUL that would otherwise end it.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionTest,
    ::testing::Values(
        // Quiet: result lines, messages and diagnostics stay.
        OptionCase{
            "Quiet",
            {"-q"},
            {"InsertClear c.bin e.bin 0 3", "Insert c.bin e.bin 3 1 1", "Clear c.bin 0 1A 1"},
            1,
            "c.bin - e.bin - Inserted\nc.bin - e.bin - Inserted\n",
            {diagnostic(3, "c.bin", kPastTheEnd)},
            std::string("xy\0y", 4)},
        OptionCase{"QuietDryRun",
                   {"--quiet", "-n"},
                   {"Insert c.bin e.bin 3 2", "Insret c.bin e.bin 0 1"},
                   0,
                   "c.bin - e.bin - Inserted\n",
                   {text_diagnostic(1, "note: c.bin would grow by 0x1 bytes, to 0x5"),
                    text_diagnostic(2, kMisspelt), would("change", "c.bin"), dry_run_end()},
                   "...."},
        // Strict: a script that checks clean runs as it would without it.
        OptionCase{"StrictClean",
                   {"--strict"},
                   {"Insert c.bin e.bin 0 1", "; a comment"},
                   0,
                   std::string(kBanner) + kInserted,
                   {},
                   "x..."},
        OptionCase{"StrictMisspeltKeyword",
                   {"--strict"},
                   {"Insert c.bin e.bin 0 1", "Insret c.bin e.bin 1 1"},
                   1,
                   std::string(kBanner),
                   {text_diagnostic(2, kMisspelt), script_diagnostic("script.qbs", kNotClean)},
                   "...."},
        OptionCase{"StrictShortLine",
                   {"--strict", "--atomic"},
                   {"Insert c.bin e.bin 0 1", "Insert c.bin e.bin 1"},
                   1,
                   std::string(kBanner),
                   {text_diagnostic(2,
                                    "note: Insert needs 5 fields and the line has 4; the line is "
                                    "skipped"),
                    script_diagnostic("script.qbs", kNotClean)},
                   "...."},
        // The check shows its messages as lines, on every system.
        OptionCase{"StrictFailingLines",
                   {"--strict", "-q"},
                   {"Insert c.bin e.bin 0 1", "Clear c.bin 0 1A 1", "Insert missing.bin e.bin 0 1"},
                   1,
                   "",
                   {diagnostic(2, "c.bin", kPastTheEnd),
                    diagnostic(3, "missing.bin", "File not exist (" + not_found() + ")"),
                    script_diagnostic("script.qbs", kNotClean)},
                   "...."},
        OptionCase{"StrictDryRun",
                   {"--strict", "--dry-run"},
                   {"Insert c.bin e.bin 0 1", "Insret c.bin e.bin 1 1"},
                   1,
                   std::string(kBanner) + kInserted,
                   {text_diagnostic(2, kMisspelt), would("change", "c.bin"), dry_run_end()},
                   "...."}));

}  // namespace
}  // namespace quilbor::e2e
