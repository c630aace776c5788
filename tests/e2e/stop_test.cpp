// Ctrl-C, SIGTERM and SIGHUP: a run stops between two writes, says where,
// and ends with 128 and the signal's number; a journalled run leaves its
// journal to be undone, an atomic one undoes itself. The writes into c.bin
// are held up by strace, so that a signal sent when the first has reached
// the disk lands in the middle of the line. Windows is asked to stop by its
// console, which no test here can press: these cases are Linux's.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace quilbor::e2e {
namespace {

constexpr std::size_t k1MiB = 0x100000;
constexpr std::size_t kFillBlock = 0x40000;

class StopTest : public ScratchTest {
 protected:
  // Each write into `file` is held up for 200 ms once it is done.
  static std::vector<std::string> slow_writes_into(std::string_view file,
                                                   std::string_view call = "pwrite64") {
    return {"-P", std::string(file),
            "-e", "trace=" + std::string(call),
            "-e", "inject=" + std::string(call) + ":delay_exit=200000"};
  }

  // Once the byte of c.bin at `position` is no longer `before`: the write
  // that ends there has been made, and the tool is held up in it. A signal
  // that came sooner would cut a copy short, as the system's copy stops
  // where a signal comes.
  std::function<bool()> changed(std::uint64_t position, char before) const {
    return [=, this] { return read_range("c.bin", position, 1) != std::string(1, before); };
  }

  std::string container_ = pattern(k1MiB, 1);
};

// "SIGINT" for SIGINT.
std::string name_of(int signal) {
  return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

enum class Mode { Plain, Journalled, Atomic };

struct StopCase {
  Mode mode;
  int signal;
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << (c.mode == Mode::Plain        ? "plain"
          : c.mode == Mode::Journalled ? "-j"
                                       : "--atomic")
      << " " << name_of(c.signal);
}

class StopInALineTest : public StopTest, public ::testing::WithParamInterface<StopCase> {};

// The fill stops after the block it was writing; the line, and the run,
// say so. The plain run leaves the block written, the journalled run a
// journal whose undo puts back every byte, the atomic run every byte as it
// was and no journal.
TEST_P(StopInALineTest, StopsAfterTheWriteItWasIn) {
  if (target().windows) GTEST_SKIP() << "signals are sent to Linux builds";
  const auto [mode, signal] = GetParam();
  write_file("c.bin", container_);
  write_script({"Clear c.bin FF 0 100000", "Clear c.bin 0 0 10"});
  const std::string journal = (path("..") / "j.qbj").string();
  std::vector<std::string> arguments = {"script.qbs"};
  if (mode == Mode::Journalled) arguments.insert(arguments.begin(), {"-j", journal});
  if (mode == Mode::Atomic) arguments.insert(arguments.begin(), "--atomic");
  const RunResult result =
      run(arguments, {.faults = slow_writes_into("c.bin"),
                      .signals = {{signal, changed(kFillBlock - 1, container_[kFillBlock - 1])}}});
  const std::string stopped = "line 1 stopped by " + name_of(signal) + "; ";
  const std::string tail = mode == Mode::Plain ? "c.bin is partly written"
                           : mode == Mode::Journalled
                               ? "undo the run with quilbor --undo " + journal
                               : "every change of this run was undone";
  expect_run(result, 128 + signal, "",
             {diagnostic(1, "filling c.bin",
                         "stopped by " + name_of(signal) + " after 0x40000 of 0x100000 bytes"),
              script_diagnostic(kScript, stopped + tail)});
  EXPECT_FALSE(std::filesystem::exists(path("script.qbs.journal")));
  if (mode == Mode::Atomic) {
    EXPECT_TRUE(read_file("c.bin") == container_);
    return;
  }
  std::string partly = container_;
  partly.replace(0, kFillBlock, kFillBlock, '\xFF');
  EXPECT_TRUE(read_file("c.bin") == partly);
  if (mode == Mode::Plain) return;
  const RunResult undone = run({"--undo", journal});
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_EQ(undone.out,
            console(journal + " - Undone: every file is as it was before the run, which had "
                              "not finished\n"));
  EXPECT_TRUE(read_file("c.bin") == container_);
  EXPECT_FALSE(std::filesystem::exists(journal));
}

INSTANTIATE_TEST_SUITE_P(
    ModesAndSignals, StopInALineTest,
    ::testing::Values(StopCase{Mode::Plain, SIGINT}, StopCase{Mode::Plain, SIGTERM},
                      StopCase{Mode::Plain, SIGHUP}, StopCase{Mode::Journalled, SIGINT},
                      StopCase{Mode::Journalled, SIGTERM}, StopCase{Mode::Journalled, SIGHUP},
                      StopCase{Mode::Atomic, SIGINT}, StopCase{Mode::Atomic, SIGTERM},
                      StopCase{Mode::Atomic, SIGHUP}));

// A signal in a line's last write lets the line end; no later line runs.
TEST_F(StopTest, BetweenLinesRunsNoMore) {
  if (target().windows) GTEST_SKIP() << "signals are sent to Linux builds";
  write_file("c.bin", container_);
  write_script({"Clear c.bin FF 0 40000", "Clear c.bin 0 0 10"});
  const RunResult result = run(
      {"script.qbs"}, {.faults = slow_writes_into("c.bin"),
                       .signals = {{SIGINT, changed(kFillBlock - 1, container_[kFillBlock - 1])}}});
  expect_run(result, 130, "Cleared\r\n",
             {script_diagnostic(kScript, "stopped by SIGINT before line 2; line 1 ran")});
  std::string cleared = container_;
  cleared.replace(0, kFillBlock, kFillBlock, '\xFF');
  EXPECT_TRUE(read_file("c.bin") == cleared);
}

struct CopyStopCase {
  std::string line;
  std::string slowed_call;
  std::string what;
  std::string after;
};

void PrintTo(const CopyStopCase& c, std::ostream* os) { *os << c.line; }

class StopInACopyTest : public StopTest, public ::testing::WithParamInterface<CopyStopCase> {};

// Copies stop between their passes, StoopidPatch between its windows; what
// was copied stays.
TEST_P(StopInACopyTest, LeavesWhatItCopied) {
  if (target().windows) GTEST_SKIP() << "signals are sent to Linux builds";
  const std::string container = pattern(0x1100000, 1);
  const std::string external = pattern(0x1100000, 2);
  write_file("c.bin", container);
  write_file("e.bin", external);
  write_script({GetParam().line});
  const std::size_t copied = std::stoul(GetParam().after, nullptr, 16);
  const RunResult result = run(
      {"-q", "script.qbs"}, {.faults = slow_writes_into("c.bin", GetParam().slowed_call),
                             .signals = {{SIGTERM, changed(copied - 1, container[copied - 1])}}});
  EXPECT_EQ(result.status, 143);
  expect_reports(
      result, {diagnostic(1, GetParam().what, "stopped by SIGTERM after " + GetParam().after),
               script_diagnostic(kScript, "line 1 stopped by SIGTERM; c.bin is partly written")});
  EXPECT_TRUE(read_range("c.bin", 0, copied) == external.substr(0, copied));
  EXPECT_TRUE(read_range("c.bin", copied, container.size()) == container.substr(copied));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StopInACopyTest,
    ::testing::Values(CopyStopCase{"Insert c.bin e.bin 0 1100000", "copy_file_range",
                                   "copying e.bin into c.bin", "0x1000000 of 0x1100000 bytes"},
                      CopyStopCase{"StoopidPatch c.bin e.bin 0 200000 0", "pwrite64",
                                   "copying e.bin into c.bin", "0x100000 of 0x200000 bytes"}));

// A second signal ends the run at once, by the signal's own action: the
// first has not yet reached a safe point when the second comes.
TEST_F(StopTest, ASecondSignalEndsTheRunAtOnce) {
  if (target().windows) GTEST_SKIP() << "signals are sent to Linux builds";
  write_file("c.bin", container_);
  write_script({"Clear c.bin FF 0 100000"});
  const std::string journal = (path("..") / "j.qbj").string();
  const RunResult result =
      run({"-j", journal, "script.qbs"},
          {.faults = slow_writes_into("c.bin"),
           .signals = {{SIGINT, changed(kFillBlock - 1, container_[kFillBlock - 1])},
                       {SIGTERM, [] { return true; }}}});
  EXPECT_EQ(result.status, 128 + SIGTERM);
  EXPECT_EQ(result.err, "");
  std::string partly = container_;
  partly.replace(0, kFillBlock, kFillBlock, '\xFF');
  EXPECT_TRUE(read_file("c.bin") == partly);
  // Killed, the run left its journal as a killed run does.
  const RunResult undone = run({"--undo", journal});
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_TRUE(read_file("c.bin") == container_);
}

}  // namespace
}  // namespace quilbor::e2e
