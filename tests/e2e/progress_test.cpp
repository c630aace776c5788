// --progress: how far each line is, on stderr, in place at a terminal and a
// line of its own elsewhere, and what the run did at its end. The times
// are the run's own, so the lines are matched by their form.
#include <iterator>
#include <regex>
#include <string>

#include "harness.h"

namespace quilbor::e2e {
namespace {

class ProgressTest : public ScratchTest {
 protected:
  // A line whose copy of 48 MiB takes three chunks, each call of the copy
  // held up by `pause_us` microseconds, so that the run lasts long enough
  // to be shown.
  std::vector<std::string> slow_copy(std::string_view line, int pause_us) const {
    write_file("c.bin", "");
    write_file("e.bin", pattern(0x3000000, 1));
    write_script({line});
    return {"-e", "inject=copy_file_range:delay_exit=" + std::to_string(pause_us)};
  }
};

// The summary of a run of one line that wrote `total`, such as "48\.0 MiB".
std::string one_line_of(std::string_view total) {
  return R"(quilbor: script\.qbs: 1 line run, 0 failed, )" + std::string(total) +
         R"( written in [0-9]+\.[0-9] s\n)";
}

// "quilbor: script.qbs:1: 32.0 MiB of 48.0 MiB, 66%, 29.1 MiB/s, 0:00:01 left"
std::string progress_of(std::string_view total) {
  return R"(quilbor: script\.qbs:1: [0-9]+\.[0-9] MiB of )" + std::string(total) +
         R"(, ([0-9]|[1-9][0-9]|100)%, [0-9]+\.[0-9] MiB/s(, [0-9]+:[0-9]{2}:[0-9]{2} left)?)";
}

TEST_F(ProgressTest, EndsTheRunWithWhatItDid) {
  write_file("c.bin", "....");
  write_file("e.bin", "xyz");
  write_script(
      {"Insert c.bin e.bin 0 2", "; a comment", "Clear c.bin 0 1A 1", "Clear c.bin 0 1 1"});
  const RunResult result = run({"--progress", "script.qbs"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, console(std::string(kBanner) +
                                "Insert chunk 0\r\nc.bin - e.bin - Inserted\nCleared\r\n"));
  EXPECT_TRUE(std::regex_match(
      seen_err(result),
      std::regex(
          "quilbor: script\\.qbs:3: c\\.bin: offset 0x1A lies past its end at 0x4\r?\n"
          "quilbor: script\\.qbs: 3 lines run, 1 failed, 3 B written in [0-9]+\\.[0-9] s\r?\n")))
      << seen_err(result);
  EXPECT_EQ(read_file("c.bin"), std::string("x\0..", 4));
}

// A dry run moves no data.
TEST_F(ProgressTest, IsNotShownByADryRun) {
  write_file("c.bin", "....");
  write_file("e.bin", "xyz");
  write_script({"Insert c.bin e.bin 0 2"});
  expect_run(run({"--progress", "-n", "script.qbs"}), 0,
             "Insert chunk 0\r\nc.bin - e.bin - Inserted\n",
             {would("change", "c.bin"), dry_run_end()});
}

// A log gets a line of its own every two seconds.
TEST_F(ProgressTest, OffATerminalIsALineEveryFewSeconds) {
  if (target().windows) GTEST_SKIP() << "faults are injected into Linux builds only";
  const RunResult result = run({"--progress", "-q", "script.qbs"},
                               {.faults = slow_copy("Insert c.bin e.bin 0 -1", 1100000)});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "c.bin - e.bin - Inserted\n");
  const std::string lines = std::string("(").append(progress_of(R"(48\.0 MiB)")).append("\n)+");
  EXPECT_TRUE(std::regex_match(result.err, std::regex(lines + one_line_of(R"(48\.0 MiB)"))))
      << result.err;
  EXPECT_EQ(read_file("c.bin"), pattern(0x3000000, 1));
}

// A terminal gets one line, written over four times a second and cleared
// before anything else is written, however long a chunk takes: a watched
// copy moves its chunks a piece at a time, each call here held up for
// 10 ms. InsertClear's line is its wipe and its copy.
TEST_F(ProgressTest, AtATerminalIsOneLineWrittenOver) {
  if (target().windows) GTEST_SKIP() << "faults are injected into Linux builds only";
  const RunResult result = run_watched({"--progress", "script.qbs"},
                                       slow_copy("InsertClear c.bin e.bin 0 3000000", 10000));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, std::string(kBanner) +
                            "Clear chunk 0\r\nClear chunk 1\r\nClear chunk 2\r\n"
                            "Insert chunk 0\r\nInsert chunk 1\r\nInsert chunk 2\r\n"
                            "c.bin - e.bin - Inserted\n");
  EXPECT_TRUE(std::regex_match(result.err, std::regex("(\r" + progress_of(R"(96\.0 MiB)") +
                                                      " *)+\r +\r" + one_line_of(R"(96\.0 MiB)"))))
      << result.err;
  std::smatch took;
  ASSERT_TRUE(std::regex_search(result.err, took, std::regex(R"(written in ([0-9]+\.[0-9]) s)")));
  const double seconds = std::stod(took[1]);
  const std::regex progress_line("\rquilbor: ");
  const auto shown =
      std::distance(std::sregex_iterator(result.err.begin(), result.err.end(), progress_line),
                    std::sregex_iterator());
  // Four a second, less the first quarter and the last, which end early.
  EXPECT_GE(static_cast<double>(shown), 4 * seconds - 2) << result.err;
}

}  // namespace
}  // namespace quilbor::e2e
