// --confine: a script whose paths lead outside the current folder, or name
// a device, runs no line; one that stays inside runs as it would without.
// The dry run's closing list of what a run would change and make.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "harness.h"

namespace quilbor::e2e {
namespace {

using ConfineTest = ScratchTest;

const std::string kRefused =
    "--confine: the paths named above reach outside the current folder or a device; no line "
    "was run";

std::string outside(std::string_view resolved) {
  return "leads outside the current folder, to " + std::string(resolved);
}

struct Reaching {
  std::string name;
  std::vector<std::string> lines;
  // Links to make in the scratch folder first: name, target.
  std::vector<std::pair<std::string, std::string>> links;
  // Each path named, on its line, and the scratch-relative name it leads to
  // outside; an empty name says it is a device.
  std::vector<std::tuple<std::size_t, std::string, std::string>> reached;
  bool device = false;
};

void PrintTo(const Reaching& c, std::ostream* os) { *os << c.name; }

class ConfineRefusalTest : public ConfineTest, public ::testing::WithParamInterface<Reaching> {};

TEST_P(ConfineRefusalTest, NamesEveryLineThatReachesOutAndRunsNone) {
  const Reaching& c = GetParam();
  if ((!c.links.empty() || c.device) && target().windows) {
    GTEST_SKIP() << "links and device nodes are made by the Linux test";
  }
  if (c.device && ::geteuid() != 0) GTEST_SKIP() << "only root makes a device node";
  write_file("c.bin", "0123");
  write_file("e.bin", "ab");
  std::filesystem::create_directory(path("sub"));
  for (const auto& [name, target] : c.links) std::filesystem::create_symlink(target, path(name));
  if (c.device) {
    ASSERT_EQ(::mknod(path("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
  }
  std::string script;
  for (const std::string& line : c.lines) script += line + "\r\n";
  write_file("script.qbs", script);

  std::vector<Report> reports;
  for (const auto& [line, named, leads_to] : c.reached) {
    reports.push_back(
        diagnostic(line, native(named),
                   leads_to.empty() ? "names a device" : outside(resolved_path(leads_to))));
  }
  reports.push_back(script_diagnostic("script.qbs", kRefused));
  // Whatever else the command line asks, nothing runs.
  const std::vector<std::vector<std::string>> option_sets = {
      {}, {"--strict"}, {"--atomic"}, {"-j", "../j.qbj"}, {"--progress"}};
  for (std::vector<std::string> arguments : option_sets) {
    arguments.insert(arguments.begin(), "--confine");
    arguments.push_back("script.qbs");
    expect_run(run(arguments), 1, "", reports);
    EXPECT_EQ(read_file("c.bin"), "0123");
    EXPECT_FALSE(std::filesystem::exists(path("../j.qbj")));
    EXPECT_FALSE(std::filesystem::exists(path("../p-0.raw")));
    EXPECT_FALSE(std::filesystem::exists(path("o.bin")));
  }
  std::vector<Report> dry_reports = reports;
  dry_reports.push_back(dry_run_end());
  expect_run(run({"--confine", "-n", "script.qbs"}), 1, "", dry_reports);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ConfineRefusalTest,
    ::testing::Values(
        Reaching{
            "AParentFolder", {"Insert c.bin ..\\e.bin 0 1"}, {}, {{1, "../e.bin", "../e.bin"}}},
        Reaching{"DotsThatLeaveAtLast",
                 {"RIPDATA c.bin sub\\..\\..\\out.bin 0 1"},
                 {},
                 {{1, "sub/../../out.bin", "../out.bin"}}},
        Reaching{"SeveralLinesAmongOthers",
                 {"Insert c.bin e.bin 0 1", "Clear ..\\c.bin 0 0 1", "RIPDATA c.bin o.bin 0 1",
                  "StoopidPatch c.bin ..\\e.bin 0 1 0"},
                 {},
                 {{2, "../c.bin", "../c.bin"}, {4, "../e.bin", "../e.bin"}}},
        Reaching{"ALinkToAFileOutside",
                 {"Insert l.bin e.bin 0 1"},
                 {{"l.bin", "../c.bin"}},
                 {{1, "l.bin", "../c.bin"}}},
        Reaching{"RipDirALinkOutOfTheFolder",
                 {"RIPRAWPIC c.bin p 0 4"},
                 {{"RipDir", ".."}},
                 {{1, "RipDir/p-0.raw", "../p-0.raw"},
                  {1, "RipDir/p-1.raw", "../p-1.raw"},
                  {1, "RipDir/p-2.raw", "../p-2.raw"}}},
        Reaching{"ADeviceInTheFolder", {"RIPDATA c.bin null 0 1"}, {}, {{1, "null", ""}}, true}),
    [](const ::testing::TestParamInfo<Reaching>& reaching) { return reaching.param.name; });

TEST_F(ConfineTest, RefusesAnAbsolutePathOutside) {
  write_file("c.bin", "0123");
  write_file("script.qbs", "Clear " + resolved_path("../x.bin") + " 0 0 1\r\n");
  expect_run(run({"--confine", "script.qbs"}), 1, "",
             {diagnostic(1, resolved_path("../x.bin"), outside(resolved_path("../x.bin"))),
              script_diagnostic("script.qbs", kRefused)});
}

// Paths that stay inside the folder, by any way of writing them, run as
// they would without --confine, with every other option.
TEST_F(ConfineTest, AScriptThatStaysInsideRunsAsWithout) {
  const std::vector<std::vector<std::string>> option_sets = {
      {}, {"-n"}, {"--strict"}, {"--atomic"}, {"-j", "../j.qbj"}, {"-q"}};
  for (std::vector<std::string> arguments : option_sets) {
    start_afresh();
    write_file("c.bin", "0123");
    write_file("e.bin", "ab");
    std::filesystem::create_directory(path("sub"));
    const std::string inside = resolved_path("c.bin");
    write_file("script.qbs", "Insert sub\\..\\c.bin e.bin 0 1\r\nClear " + inside +
                                 " 41 2 1\r\nRIPDATA c.bin sub\\o.bin 0 2\r\n");
    const bool dry = arguments == std::vector<std::string>{"-n"};
    const bool quiet = arguments == std::vector<std::string>{"-q"};
    arguments.insert(arguments.begin(), "--confine");
    arguments.push_back("script.qbs");
    const RunResult result = run(arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              console(std::string(quiet ? "" : kBanner) + (quiet ? "" : "Insert chunk 0\r\n") +
                      "sub\\..\\c.bin - e.bin - Inserted\nCleared\r\nRIPPED\r\n"));
    if (dry) {
      expect_reports(result, {would("change", "c.bin"), would("make", "sub/o.bin"), dry_run_end()});
      EXPECT_EQ(read_file("c.bin"), "0123");
    } else {
      expect_reports(result, {});
      EXPECT_EQ(read_file("c.bin"), "a1A3");
      EXPECT_EQ(read_file("sub/o.bin"), "a1");
    }
  }
}

TEST_F(ConfineTest, GoesWithARunOfAScriptAlone) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--confine", "--undo", "j.qbj"},
        std::vector<std::string>{"--confine", "--make", "a", "b", "s.qbs"}}) {
    const RunResult result = run(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    expect_reports(result, {usage_error(arguments[1] + " cannot be combined with --confine")});
  }
}

// What the run would change and make, in the order it meets and makes
// them, by the names from the current folder, and those outside it by
// their whole path; only files the run writes into, never those it reads.
TEST_F(ConfineTest, TheDryRunEndsWithWhatTheRunWouldChangeAndMake) {
  write_file("c.bin", "0123");
  write_file("d.bin", "4567");
  write_file("e.bin", "ab");
  std::filesystem::create_directory(path("sub"));
  write_script({"Insert d.bin e.bin 0 1", "RIPRAWPIC c.bin p 0 4",
                "Expect c.bin 0 1 " + sha256("0"), "Clear c.bin 0 0 1",
                "RIPDATA e.bin sub\\o.bin 0 1", "RIPDATA e.bin ..\\o.bin 0 1"});
  const RunResult result = run({"-n", "script.qbs"});
  EXPECT_EQ(result.status, 0);
  expect_reports(
      result,
      {would("change", "d.bin"), would("change", "c.bin"), would("make", "RipDir"),
       would("make", "RipDir/p-0.raw"), would("make", "RipDir/p-1.raw"),
       would("make", "RipDir/p-2.raw"), would("make", "sub/o.bin"),
       would("make", resolved_path("../o.bin") + " (outside the current folder)"), dry_run_end()});
  EXPECT_FALSE(std::filesystem::exists(path("../o.bin")));
}

}  // namespace
}  // namespace quilbor::e2e
