// Runs as an ordinary user, whom permissions bind where they do not bind
// root: the dry run foresees them, and an undo touches only what its run
// changed, so that it finishes where the run did.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace quilbor::e2e {
namespace {

struct UserCase {
  std::string name;
  std::vector<std::string> lines;
  int status;
  std::string console;
  std::vector<Report> reports;
  // Made by root and left root's, each with its mode; everything else is
  // the user's.
  std::vector<std::pair<std::string, unsigned>> roots_files = {};
  std::vector<std::pair<std::string, unsigned>> users_folders = {};
  bool roots_fifo = false;
  // The user's umask, where it is not the test's.
  std::optional<unsigned> umask = std::nullopt;
};

void PrintTo(const UserCase& c, std::ostream* os) { *os << c.name; }

class OrdinaryUserTest : public ScratchTest, public ::testing::WithParamInterface<UserCase> {
 protected:
  void SetUp() override {
    if (target().windows) GTEST_SKIP() << "Wine runs as the user who started it";
    if (!can_run_as(kOrdinaryUser) || !lend_to(kOrdinaryUser)) {
      GTEST_SKIP() << "the tool cannot be started as another user in the scratch folder";
    }
  }

  void give(const std::string& name, unsigned mode, bool to_user) const {
    ASSERT_EQ(::chmod(path(name).c_str(), mode), 0) << name;
    if (to_user) {
      ASSERT_EQ(::lchown(path(name).c_str(), kOrdinaryUser.user, kOrdinaryUser.group), 0) << name;
    }
  }
};

// run() holds the dry run and the journalled run with its undo, all as the
// user, against the plain run.
TEST_P(OrdinaryUserTest, IsForeseenAndUndone) {
  write_file("c.bin", "0123456789abcdef");
  write_file("e.bin", "ab");
  give("c.bin", 0644, true);
  give("e.bin", 0644, true);
  for (const auto& [name, mode] : GetParam().roots_files) {
    write_file(name, "root's own");
    give(name, mode, false);
  }
  for (const auto& [name, mode] : GetParam().users_folders) {
    std::filesystem::create_directories(path(name));
    give(name, mode, true);
  }
  if (GetParam().roots_fifo) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
  }
  std::string script;
  for (const std::string& line : GetParam().lines) script += line + "\r\n";
  write_file("script.qbs", script);
  give("script.qbs", 0644, true);
  expect_run(run({"script.qbs"}, {.identity = kOrdinaryUser, .umask = GetParam().umask}),
             GetParam().status, GetParam().console, GetParam().reports);
}

std::string denied() { return reason(std::errc::permission_denied); }

INSTANTIATE_TEST_SUITE_P(
    Permissions, OrdinaryUserTest,
    ::testing::Values(
        // Undo has nothing to write into a container the run only read.
        UserCase{"AContainerOfAnotherThatTheRunOnlyReads",
                 {"RIPDATA root.bin out.bin 0 4"},
                 0,
                 "RIPPED\r\n",
                 {},
                 {{"root.bin", 0644}}},
        UserCase{"AContainerOfAnotherThatTheUserCannotWrite",
                 {"Clear root.bin 41 0 1", "Insert c.bin e.bin 0 2"},
                 1,
                 "Insert chunk 0\r\nc.bin - e.bin - Inserted\n",
                 {box(1, "root.bin", "File not exist", denied())},
                 {{"root.bin", 0644}}},
        // Nor any mode to set where the mode is as it was.
        UserCase{"AFileOfAnotherThatTheUserMayWrite",
                 {"Insert root.bin e.bin 1 2"},
                 0,
                 "Insert chunk 0\r\nroot.bin - e.bin - Inserted\n",
                 {},
                 {{"root.bin", 0666}}},
        UserCase{"AReadOnlyFileOfAnother",
                 {"Insert root.bin e.bin 1 2", "RIPDATA root.bin out.bin 0 2"},
                 1,
                 "RIPPED\r\n",
                 {box(1, "root.bin", "File not exist", denied())},
                 {{"root.bin", 0444}}},
        UserCase{"AFolderTheUserMayNotWrite",
                 {"RIPDATA c.bin ro/out.bin 0 2", "StoopidPatch ro/new.bin e.bin 0 1 0"},
                 1,
                 "",
                 {diagnostic(1, "ro/out.bin", denied()),
                  box(2, "ro/new.bin", "File not exist", denied())},
                 {},
                 {{"ro", 0555}}},
        UserCase{
            "ARipDirOfAnother",
            {"RIPRAWPIC c.bin p 0 8"},
            1,
            "",
            {diagnostic(1, "RipDir/p-0.raw", denied()), diagnostic(1, "RipDir/p-1.raw", denied()),
             diagnostic(1, "RipDir/p-2.raw", denied())},
            {{"RipDir/keep", 0644}}},
        UserCase{"AFifoOfAnother",
                 {"Clear fifo 41 0 1", "Insert c.bin fifo 0 1"},
                 1,
                 "",
                 {box(1, "fifo", "File not exist", denied()),
                  diagnostic(2, "fifo", "not a regular file")},
                 {},
                 {},
                 true},
        // What the run makes gets the mode the umask leaves it: a RipDir
        // that takes no files, an output that a second rip may not write,
        // and that a container's open makes writable.
        UserCase{
            "WhatTheRunMakesUnderAStrictUmask",
            {"RIPRAWPIC c.bin p 0 8", "RIPDATA c.bin out.bin 0 2", "RIPDATA c.bin out.bin 2 2",
             "Insert out.bin e.bin 0 2"},
            1,
            "RIPPED\r\nInsert chunk 0\r\nout.bin - e.bin - Inserted\n",
            {diagnostic(1, "RipDir/p-0.raw", denied()), diagnostic(1, "RipDir/p-1.raw", denied()),
             diagnostic(1, "RipDir/p-2.raw", denied()), diagnostic(3, "out.bin", denied())},
            {},
            {},
            false,
            0277}));

}  // namespace
}  // namespace quilbor::e2e
