// The undo journal and all-or-nothing runs. Every case that runs a script
// alone is also run with a journal and undone (ScratchTest::run); these are
// the journal's own cases: its cost, its refusals, kills and damage.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"

namespace quilbor::e2e {
namespace {

class JournalTest : public ScratchTest {
 protected:
  // Files of every kind of change: bytes over others, past the end, a cut, a
  // mode, what a line makes.
  void SetUp() override {
    write_file("c.bin", pattern(0x100, 1));
    write_file("e.bin", pattern(0x40, 2));
    write_file("out.bin", pattern(0x80, 3));
    write_file("InsRip/pic-0.raw", pattern(0x10, 4));
    make_read_only("c.bin");
    write_script({"Insert c.bin e.bin 10 20", "InsertClear c.bin e.bin F8 40",
                  "Clear c.bin 41 30 8", "StoopidPatch c.bin e.bin 0 4 8",
                  "StoopidPatch new.bin e.bin 4 4 0", "RIPDATA c.bin out.bin 0 10",
                  "RIPRAWPIC c.bin pic 0 10", "INSRAWPIC c.bin pic 40 10"});
  }

  std::string journal() const { return (path("..") / "j.qbj").string(); }

  // The files of the scratch folder, each with its bytes and mode; what is
  // not a regular file, with its kind.
  std::vector<std::string> files() const {
    std::vector<std::string> found;
    const auto add = [&](const auto& self, const std::filesystem::path& folder) -> void {
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(path(".")).string();
        const std::filesystem::file_type type = entry.symlink_status().type();
        if (type == std::filesystem::file_type::directory) {
          found.push_back(name + "/");
          self(self, entry.path());
        } else if (type == std::filesystem::file_type::regular) {
          found.push_back(name + " " + std::to_string(mode_of(name)) + " " + read_file(name));
        } else {
          found.push_back(name + " " + std::to_string(static_cast<int>(type)));
        }
      }
    };
    add(add, path("."));
    std::ranges::sort(found);
    return found;
  }

  void expect_undone(const std::vector<std::string>& before,
                     std::string_view unfinished = "") const {
    const RunResult undone = run({"--undo", journal()});
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(undone.out, console(journal() + " - Undone: every file is as it was before the run" +
                                  (unfinished.empty() ? "" : ", which had not finished") + "\n"));
    EXPECT_TRUE(files() == before);
    EXPECT_FALSE(std::filesystem::exists(journal()));
  }
};

// Everything that protects the run's changes is planned and on the disk
// before the first line: one sync, not one for each change. Before the
// journal ends, what the run changed is on the disk too.
TEST_F(JournalTest, SavesWhatTheRunChangesWithOneSync) {
  if (target().windows) GTEST_SKIP() << "system calls are traced in Linux builds";
  const std::vector<std::string> before = files();
  const std::string trace = (path("..") / "trace").string();
  const RunResult result = run({"-j", journal(), "script.qbs"},
                               {.faults = {"-e", "trace=fdatasync,fsync", "-o", trace}});
  EXPECT_EQ(result.status, 0) << result.err;
  std::ifstream stream(trace);
  std::vector<std::string> syncs;
  for (std::string line; std::getline(stream, line);) {
    if (line.find("sync(") != std::string::npos) {
      syncs.push_back(line.substr(line.find_first_not_of(" 0123456789"),
                                  line.find(')') - line.find_first_not_of(" 0123456789") + 1));
    }
  }
  // The journal's bytes and its name in its folder; each file the run
  // changed or made (c.bin, new.bin, out.bin and three levels), and the two
  // folders that name what it made; then the journal's end.
  const std::string journal_file = syncs.empty() ? "" : syncs.front();
  std::vector<std::string> expected = {journal_file, "fsync(5)"};
  expected.insert(expected.end(), 6, "fdatasync(5)");
  expected.insert(expected.end(), 2, "fsync(5)");
  expected.push_back(journal_file);
  EXPECT_TRUE(journal_file.starts_with("fdatasync(")) << journal_file;
  EXPECT_EQ(syncs, expected);
  expect_undone(before);
}

TEST_F(JournalTest, AnAtomicRunIsUndoneWhenALineFails) {
  const std::vector<std::string> before = files();
  write_script({"Insert c.bin e.bin 10 20", "StoopidPatch new.bin e.bin 4 4 0",
                "RIPRAWPIC c.bin pic 0 10", "Insert missing.bin e.bin 0 1", "Clear c.bin 0 0 100"});
  const std::vector<std::string> script = files();
  expect_run(
      run({"--atomic", "script.qbs"}), 1, "Insert chunk 0\r\nc.bin - e.bin - Inserted\nRIPPED\r\n",
      {box(4, "missing.bin", "File not exist", not_found()),
       script_diagnostic("script.qbs", "line 4 failed; every change of this run was undone")});
  EXPECT_TRUE(files() == script);
}

TEST_F(JournalTest, AnAtomicRunThatSucceedsKeepsOnlyTheJournalNamedForIt) {
  const std::vector<std::string> before = files();
  expect_run(run({"--atomic", "script.qbs"}), 0,
             "Insert chunk 0\r\nc.bin - e.bin - Inserted\nClear chunk 0\r\nInsert chunk 0\r\n"
             "c.bin - e.bin - Inserted\nCleared\r\nRIPPED\r\nRIPPED\r\nINSERTED\r\n");
  EXPECT_FALSE(std::filesystem::exists(path("script.qbs.journal")));
  write_file("c.bin", pattern(0x100, 1));
  write_file("out.bin", pattern(0x80, 3));
  std::filesystem::remove_all(path("RipDir"));
  std::filesystem::remove(path("new.bin"));
  make_read_only("c.bin");
  EXPECT_EQ(run({"--atomic", "-j", journal(), "script.qbs"}).status, 0);
  expect_undone(before);
}

struct RefusedCase {
  std::vector<std::string> arguments;
  std::string journal;
  std::string why;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.arguments);
}

class RefusedJournalTest : public JournalTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedJournalTest, RunsNothing) {
  write_file("old.qbj", "QBJOURNL, the journal of another run");
  write_file("notes.txt", "the user's own");
  write_file("empty.qbj", "");
  write_file("script.qbs.journal", "QBJOURNL, left by a run that was killed");
  write_file("makes.qbs", "RIPDATA c.bin made.qbj 0 10\r\n");
  const std::vector<std::string> before = files();
  expect_run(run(GetParam().arguments), 2, "",
             {script_diagnostic(GetParam().journal, GetParam().why)});
  EXPECT_TRUE(files() == before);
}

INSTANTIATE_TEST_SUITE_P(
    Journals, RefusedJournalTest,
    ::testing::Values(
        RefusedCase{{"-j", "old.qbj", "script.qbs"},
                    "old.qbj",
                    "the journal exists already; undo its run with quilbor --undo old.qbj, or name "
                    "another"},
        RefusedCase{{"--atomic", "script.qbs"},
                    "script.qbs.journal",
                    "the journal exists already; undo its run with quilbor --undo "
                    "script.qbs.journal, or name another"},
        RefusedCase{{"-j", "notes.txt", "script.qbs"},
                    "notes.txt",
                    "exists already, and is no journal; name a journal that does not exist"},
        RefusedCase{{"-j", "empty.qbj", "script.qbs"},
                    "empty.qbj",
                    "exists already, and is empty, as a run leaves it that stopped before its "
                    "journal began, and such a run changed nothing; remove it, or name another "
                    "journal"},
        RefusedCase{{"--journal", "made.qbj", "makes.qbs"},
                    "made.qbj",
                    "the script makes this file; name another journal"}));

struct KillCase {
  std::string line;
  // strace's words for the kill.
  std::vector<std::string> kill;
  // Killed while it wrote its plan, before the first change: its undo has
  // nothing to put back, and refuses a journal that does not prove so.
  bool in_plan = false;
};

void PrintTo(const KillCase& c, std::ostream* os) {
  *os << c.line << " " << ::testing::PrintToString(c.kill);
}

class KilledRunTest : public JournalTest, public ::testing::WithParamInterface<KillCase> {};

// A run killed at any moment is undone to the last byte; one killed while
// it wrote its plan has changed nothing.
TEST_P(KilledRunTest, IsUndoneInFull) {
  if (target().windows) GTEST_SKIP() << "system calls are traced in Linux builds";
  constexpr std::size_t k64MiB = 0x4000000;
  write_file("c.bin", pattern(k64MiB, 5));
  write_file("e.bin", pattern(k64MiB, 6));
  write_file("out.bin", pattern(0x1000, 7));
  write_script({GetParam().line});
  const std::vector<std::string> before = files();
  std::vector<std::string> faults = GetParam().kill;
  for (std::string& word : faults) {
    if (word == "JOURNAL") word = std::filesystem::absolute(journal()).lexically_normal().string();
  }
  EXPECT_EQ(run({"-j", journal(), "script.qbs"}, {.faults = faults}).status, 128 + 9);
  if (!GetParam().in_plan) return expect_undone(before, "unfinished");
  EXPECT_TRUE(files() == before);
  const RunResult refused = run({"--undo", journal()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("; nothing was undone"), std::string::npos) << refused.err;
  EXPECT_TRUE(files() == before);
  EXPECT_TRUE(std::filesystem::exists(journal()));
}

const std::vector<std::string> kKillAtCopy(int when) {
  return {"-e", "inject=copy_file_range:signal=KILL:when=" + std::to_string(when)};
}

// Between recording a file or folder as made and giving it its name.
const std::vector<std::string> kKillAtRename(int when) {
  return {"-e", "inject=renameat2:signal=KILL:when=" + std::to_string(when)};
}

const std::vector<std::string> kKillAt(std::string_view call, int when) {
  return {"-e", "inject=" + std::string(call) + ":signal=KILL:when=" + std::to_string(when)};
}

const std::vector<std::string> kKillAtWriteOf(std::string_view file, int when) {
  return {"-P", std::string(file),
          "-e", "trace=pwrite64",
          "-e", "inject=pwrite64:signal=KILL:when=" + std::to_string(when)};
}

const std::vector<std::string> kKillAtJournalWrite(int when) {
  return {"-P", "JOURNAL",
          "-e", "trace=pwrite64",
          "-e", "inject=pwrite64:signal=KILL:when=" + std::to_string(when)};
}

INSTANTIATE_TEST_SUITE_P(
    Points, KilledRunTest,
    ::testing::Values(KillCase{"Insert c.bin e.bin 8 FFFFFFFF", kKillAtJournalWrite(1), true},
                      KillCase{"Insert c.bin e.bin 8 FFFFFFFF", kKillAtJournalWrite(30), true},
                      KillCase{"Insert c.bin e.bin 8 FFFFFFFF", kKillAtCopy(1)},
                      KillCase{"Insert c.bin e.bin 8 FFFFFFFF", kKillAtCopy(3)},
                      KillCase{"Clear c.bin 0 100 FFFFFFF", kKillAtJournalWrite(40), true},
                      KillCase{"Clear c.bin 0 100 FFFFFFF",
                               {"-P", "c.bin", "-e", "trace=pwrite64", "-e",
                                "inject=pwrite64:signal=KILL:when=100"}},
                      KillCase{"RIPDATA c.bin out.bin 8 FFFFFFF", kKillAtCopy(2)},
                      KillCase{"RIPDATA c.bin new.bin 8 FFFFFFF", kKillAtCopy(4)},
                      KillCase{"RIPRAWPIC c.bin pic 10 2000000", kKillAtCopy(2)},
                      // Between making a file or folder and recording it.
                      KillCase{"RIPDATA c.bin new.bin 8 FFFFFFF", kKillAtJournalWrite(5)},
                      KillCase{"RIPRAWPIC c.bin pic 10 2000000", kKillAtJournalWrite(8)},
                      KillCase{"RIPDATA c.bin new.bin 8 FFFFFFF", kKillAtRename(1)},
                      KillCase{"RIPRAWPIC c.bin pic 10 2000000", kKillAtRename(1)},
                      KillCase{"RIPRAWPIC c.bin pic 10 2000000", kKillAtRename(2)},
                      // Bytes moved within a file, either way, and added to.
                      KillCase{"CopyWithin c.bin 100 -1 0", kKillAtWriteOf("c.bin", 2)},
                      KillCase{"CopyWithin c.bin 0 -1 100", kKillAtWriteOf("c.bin", 3)},
                      KillCase{"AddBytes c.bin e.bin 8 2000000 0", kKillAtWriteOf("c.bin", 10)},
                      // One file removed, the next not yet.
                      KillCase{"RemoveFile out.bin\r\nRemoveFile e.bin", kKillAt("unlink", 2)},
                      KillCase{"RemoveFile out.bin\r\nStoopidPatch out.bin e.bin 0 10 0",
                               kKillAtRename(1)}));

// A run killed before it named what it made, and then the user made files
// and folders at those names: nothing proves them the run's, and the undo
// leaves them, says so and fails.
TEST_F(JournalTest, WhatTheRunCannotBeProvenToHaveMadeIsLeft) {
  if (target().windows) GTEST_SKIP() << "system calls are traced in Linux builds";
  write_script({"RIPDATA c.bin new.bin 0 10", "RIPRAWPIC c.bin pic 0 10"});
  std::vector<std::string> users = files();
  EXPECT_EQ(run({"-j", journal(), "script.qbs"}, {.faults = kKillAtRename(1)}).status, 128 + 9);
  // Where the run made new.bin, under a name that says whose it is.
  const std::vector<std::string> killed = files();
  EXPECT_EQ(std::ranges::count_if(killed,
                                  [](const std::string& file) {
                                    return file.starts_with(".quilbor-") && file.ends_with(" ");
                                  }),
            1);
  write_file("new.bin", "the user's own");
  std::filesystem::create_directory(path("RipDir"));
  users.push_back("RipDir/");
  users.push_back("new.bin " + std::to_string(mode_of("new.bin")) + " the user's own");
  std::ranges::sort(users);
  const std::vector<std::string> made_by_the_user = files();
  const RunResult refused = run({"--undo", journal()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(files() == made_by_the_user);
  expect_reports(refused,
                 {script_diagnostic(journal(),
                                    "RipDir: not proven to be made by the run; left as "
                                    "it is"),
                  script_diagnostic(journal(), "nothing was undone (--force puts back the rest)")});
  EXPECT_TRUE(std::filesystem::exists(journal()));
  const RunResult forced = run({"--undo", journal(), "--force"});
  EXPECT_EQ(forced.status, 1);
  EXPECT_EQ(forced.out, "");
  expect_reports(forced, {script_diagnostic(journal(),
                                            "new.bin: not proven to be made by the run; "
                                            "left as it is"),
                          script_diagnostic(journal(),
                                            "RipDir: not proven to be made by the run; "
                                            "left as it is")});
  // The run's own file, under the name it was made under, is gone.
  EXPECT_EQ(files(), users);
  EXPECT_TRUE(std::filesystem::exists(journal()));
}

class KilledUndoTest : public JournalTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledUndoTest, IsRunAgain) {
  if (target().windows) GTEST_SKIP() << "system calls are traced in Linux builds";
  write_file("c.bin", pattern(0x3000000, 8));
  write_file("e.bin", pattern(0x3000000, 9));
  std::filesystem::create_directory(path("sub"));
  write_script({GetParam().line});
  const std::vector<std::string> before = files();
  EXPECT_EQ(run({"-j", journal(), "script.qbs"}).status, 0);
  EXPECT_EQ(run({"--undo", journal()}, {.faults = GetParam().kill}).status, 128 + 9);
  expect_undone(before);
}

INSTANTIATE_TEST_SUITE_P(
    Points, KilledUndoTest,
    ::testing::Values(KillCase{"Insert c.bin e.bin 0 FFFFFFFF", kKillAtCopy(2)},
                      // While it makes a removed file again, and once it has.
                      KillCase{"RemoveFile c.bin\r\nRemoveFolder sub", kKillAtCopy(2)},
                      KillCase{"RemoveFile c.bin\r\nRemoveFolder sub", kKillAtRename(1)},
                      KillCase{"RemoveFile c.bin\r\nRemoveFolder sub", kKillAtRename(2)},
                      KillCase{"RemoveFile c.bin\r\nStoopidPatch c.bin e.bin 0 10 0",
                               kKillAtRename(1)}));

// A move within a file saves only what its passes write over outside
// their source: a long tail shifted by a few bytes costs the journal a few
// bytes and a record a pass, either way.
TEST_F(JournalTest, AMoveSavesOnlyWhatItWritesOverOutsideItsSource) {
  write_file("c.bin", pattern(0x4000000, 5));
  for (const std::string_view line : {"CopyWithin c.bin 64 -1 0", "CopyWithin c.bin 0 -1 64"}) {
    write_script({std::string(line)});
    const std::vector<std::string> before = files();
    EXPECT_EQ(run({"-j", journal(), "script.qbs"}).status, 0) << line;
    EXPECT_LT(std::filesystem::file_size(journal()), 0x10000U) << line;
    expect_undone(before);
  }
}

// Moves either way within a file and a change between them, the run
// killed at each write, sync and cut in turn, and then its undo killed at
// each in turn: each run is undone to the last byte, and each undo, run
// again, finishes it.
TEST_F(JournalTest, MovesKilledAtAnyCallAreUndone) {
  if (target().windows) GTEST_SKIP() << "system calls are traced in Linux builds";
  // A run that was not killed leaves its changes, and its mode.
  const auto start = [&] {
    std::filesystem::remove(journal());
    std::filesystem::remove(path("c.bin"));
    write_file("c.bin", pattern(0x180000, 5));
    make_read_only("c.bin");
  };
  start();
  // The change lies where the first move's last pass wrote bytes that it
  // also read, so that an undo must not put it back twice.
  write_script({"CopyWithin c.bin 64 -1 0", "StoopidPatch c.bin e.bin 40000 10 0",
                "CopyWithin c.bin 0 -1 64"});
  const std::vector<std::string> before = files();
  const auto expect_undone_or_untouched = [&](std::string_view what) {
    const RunResult undone = run({"--undo", journal()});
    if (undone.status != 0) {
      // Killed before the plan was whole: the run changed nothing.
      EXPECT_NE(undone.err.find("nothing was undone"), std::string::npos) << what << undone.err;
    } else {
      EXPECT_NE(undone.out.find(" - Undone: every file is as it was before the run"),
                std::string::npos)
          << what;
    }
    EXPECT_TRUE(files() == before) << what;
  };
  for (const std::string_view call : {"pwrite64", "fdatasync", "ftruncate"}) {
    for (int when = 1;; ++when) {
      start();
      const std::string what = std::string(call) + " " + std::to_string(when);
      const int status =
          run({"-j", journal(), "script.qbs"}, {.faults = kKillAt(call, when)}).status;
      if (status == 0) break;
      ASSERT_EQ(status, 128 + 9) << what;
      expect_undone_or_untouched("run killed at " + what);
    }
    for (int when = 1;; ++when) {
      start();
      const std::string what = std::string(call) + " " + std::to_string(when);
      ASSERT_EQ(run({"-j", journal(), "script.qbs"}).status, 0);
      const int status = run({"--undo", journal()}, {.faults = kKillAt(call, when)}).status;
      if (status == 0) {
        EXPECT_TRUE(files() == before) << what;
        break;
      }
      ASSERT_EQ(status, 128 + 9) << what;
      expect_undone_or_untouched("undo killed at " + what);
    }
  }
}

TEST_F(JournalTest, ADamagedJournalIsRefusedAndNothingIsTouched) {
  EXPECT_EQ(run({"-j", journal(), "script.qbs"}).status, 0);
  const std::vector<std::string> after = files();
  std::string damaged;
  {
    std::ifstream stream(journal(), std::ios::binary);
    damaged.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  }
  // Inside the first record, a file's path.
  damaged[40] = static_cast<char>(damaged[40] ^ 1);
  std::ofstream(journal(), std::ios::binary)
      .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
  const RunResult undone = run({"--undo", journal()});
  EXPECT_EQ(undone.status, 1);
  EXPECT_EQ(undone.out, "");
  expect_reports(undone, {script_diagnostic(journal(),
                                            "the journal is damaged (a record fails "
                                            "its checksum at byte 24); nothing was "
                                            "undone")});
  EXPECT_TRUE(files() == after);
  EXPECT_TRUE(std::filesystem::exists(journal()));
}

// A disk that cannot hold the journal keeps the run from starting.
TEST_F(JournalTest, AJournalThatDoesNotFitRunsNoLine) {
  const std::filesystem::path small = path("..") / "small";
  std::filesystem::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "no small file system can be mounted here";
  }
  write_file("c.bin", pattern(0x40000, 10));
  write_file("e.bin", pattern(0x40000, 11));
  write_script({"Insert c.bin e.bin 0 FFFFFFFF"});
  const std::vector<std::string> before = files();
  const std::string journal = native("../small/j.qbj");
  expect_run(
      run({"-j", journal, "script.qbs"}), 1, "",
      {script_diagnostic(journal, reason(std::errc::no_space_on_device) + "; no line was run")});
  EXPECT_TRUE(files() == before);
  EXPECT_FALSE(std::filesystem::exists(small / "j.qbj"));
  ::umount(small.c_str());
}

enum class Kind { ShortText, Empty, OtherProgram, Folder, Fifo, Device, Link };

struct NotAJournalCase {
  std::string name;
  Kind kind;
  std::string why;
  // Only POSIX makes it in a folder of the user's.
  bool posix_only = false;
};

void PrintTo(const NotAJournalCase& c, std::ostream* os) { *os << c.name; }

class NotAJournalTest : public JournalTest, public ::testing::WithParamInterface<NotAJournalCase> {
 protected:
  void make(Kind kind, const std::string& name) const {
    switch (kind) {
      case Kind::ShortText:
        return write_file(name, "volume=7\n");
      case Kind::Empty:
        return write_file(name, "");
      case Kind::OtherProgram:
        return write_file(name, "\x89PNG\r\n\x1a\n" + pattern(0x200, 9));
      case Kind::Folder:
        std::filesystem::create_directory(path(name));
        return;
      case Kind::Fifo:
        ASSERT_EQ(::mkfifo(path(name).c_str(), 0644), 0);
        return;
      case Kind::Device:
        // A null device of the test's own, in its scratch folder.
        if (::mknod(path(name).c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
          GTEST_SKIP() << "no device node can be made here";
        }
        return;
      case Kind::Link:
        // To a journal that can be played back: the link is no journal.
        ASSERT_EQ(run({"-j", journal(), "script.qbs"}).status, 0);
        std::filesystem::create_symlink(journal(), path(name));
        return;
    }
  }
};

// Undo plays back nothing but a journal: whatever else it is given stays
// exactly as it is.
TEST_P(NotAJournalTest, IsRefusedAndLeftAsItIs) {
  if (GetParam().posix_only && target().windows) GTEST_SKIP() << "POSIX files";
  make(GetParam().kind, "game.cfg");
  if (IsSkipped()) return;
  const std::vector<std::string> before = files();
  const RunResult undone = run({"--undo", "game.cfg"}, {.time_limit = std::chrono::seconds(20)});
  EXPECT_EQ(undone.status, 1);
  EXPECT_EQ(undone.out, "");
  expect_reports(undone, {script_diagnostic("game.cfg", GetParam().why + "; nothing was undone")});
  EXPECT_TRUE(files() == before);
}

const std::string kNotAJournal = "not a Quilbor journal";
// A run killed at its journal's first write leaves it so.
const std::string kEmptyJournal =
    "empty, as a run leaves it that stopped before its journal began, and such a run changed "
    "nothing; it is left as it is";
const std::string kNotRegular = "not a regular file";

INSTANTIATE_TEST_SUITE_P(
    Files, NotAJournalTest,
    ::testing::Values(NotAJournalCase{"ShortText", Kind::ShortText, kNotAJournal},
                      NotAJournalCase{"Empty", Kind::Empty, kEmptyJournal},
                      NotAJournalCase{"OtherProgram", Kind::OtherProgram, kNotAJournal},
                      NotAJournalCase{"Folder", Kind::Folder, kNotRegular},
                      NotAJournalCase{"Fifo", Kind::Fifo, kNotRegular, true},
                      NotAJournalCase{"Device", Kind::Device, kNotRegular, true},
                      NotAJournalCase{"Link", Kind::Link, kNotRegular, true}));

TEST_F(JournalTest, AJournalThatCannotBeReadIsRefusedAndKept) {
  if (target().windows) GTEST_SKIP() << "system calls are traced in Linux builds";
  EXPECT_EQ(run({"-j", journal(), "script.qbs"}).status, 0);
  const std::vector<std::string> after = files();
  const std::string traced = std::filesystem::absolute(journal()).lexically_normal().string();
  const RunResult undone =
      run({"--undo", journal()}, {.faults = {"-P", traced, "-e", "inject=pread64:error=EIO"}});
  EXPECT_EQ(undone.status, 1);
  EXPECT_EQ(undone.out, "");
  expect_reports(undone,
                 {script_diagnostic(journal(), "cannot be read (" + reason(std::errc::io_error) +
                                                   "); nothing was undone")});
  EXPECT_TRUE(files() == after);
  EXPECT_TRUE(std::filesystem::exists(journal()));
}

// Rip, change what was ripped, put it back: undo must not throw that work
// away unasked.
TEST_F(JournalTest, FilesChangedSinceTheRunAreNotPutBackUnlessForced) {
  write_script({"RIPRAWPIC c.bin logo 0 20", "Insert c.bin e.bin 0 4"});
  const std::vector<std::string> before = files();
  EXPECT_EQ(run({"-j", journal(), "script.qbs"}).status, 0);
  write_file("RipDir/logo-0.raw", "edited by the user");
  write_file("c.bin", read_file("c.bin") + "and more");
  const std::vector<std::string> edited = files();
  const RunResult refused = run({"--undo", journal()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  expect_reports(refused, {script_diagnostic(journal(), "c.bin: changed since the run"),
                           script_diagnostic(
                               journal(), native("RipDir/logo-0.raw") + ": changed since the run"),
                           script_diagnostic(journal(),
                                             "files changed since its run; nothing was undone "
                                             "(--force puts them back all the same)")});
  EXPECT_TRUE(files() == edited);
  EXPECT_TRUE(std::filesystem::exists(journal()));
  const RunResult forced = run({"--undo", journal(), "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out,
            console(journal() + " - Undone: what the run changed is back; the files named above "
                                "keep their other edits\n"));
  expect_reports(forced,
                 {script_diagnostic(journal(),
                                    "c.bin: changed since the run; --force puts back "
                                    "the bytes and the length the run changed, and "
                                    "keeps its other edits"),
                  script_diagnostic(journal(), native("RipDir/logo-0.raw") +
                                                   ": changed since the run; --force removes it, "
                                                   "as the run made it")});
  EXPECT_TRUE(files() == before);
  EXPECT_FALSE(std::filesystem::exists(journal()));
}

// Zeros put back into a sparse file become a hole again, also where the
// run wrote inside a block; and the file's time of last write is its own
// again.
TEST_F(JournalTest, UndoPutsBackHolesWholeAndModificationTimes) {
  write_file("e.bin", "0123456789abcdef");
  write_file("s.bin", "");
  std::filesystem::resize_file(path("s.bin"), 0x100000);
  // Whole seconds, which every system keeps.
  const std::filesystem::file_time_type written = std::chrono::floor<std::chrono::seconds>(
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  std::filesystem::last_write_time(path("s.bin"), written);
  write_script({"Insert s.bin e.bin 1008 10", "Insert s.bin e.bin 7FFF8 10"});
  const std::vector<std::string> before = files();
  EXPECT_EQ(run({"-j", journal(), "script.qbs"}).status, 0);
  expect_undone(before);
  EXPECT_EQ(std::filesystem::last_write_time(path("s.bin")), written);
  if (target().windows) return;
  struct stat status;
  ASSERT_EQ(::stat(path("s.bin").c_str(), &status), 0);
  EXPECT_EQ(status.st_blocks, 0);
}

// A forced undo puts back the bytes the run changed and no others: an edit
// elsewhere in the file stays, and the undo says so.
TEST_F(JournalTest, AForcedUndoKeepsEditsOutsideWhatTheRunChanged) {
  write_file("c.bin", "0123456789abcdef");
  write_file("e.bin", "XY");
  write_script({"Insert c.bin e.bin 0 2"});
  EXPECT_EQ(run({"-j", journal(), "script.qbs"}).status, 0);
  write_file("c.bin", "XY23456789Zbcdef");
  const RunResult forced = run({"--undo", journal(), "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out,
            console(journal() + " - Undone: what the run changed is back; the files named above "
                                "keep their other edits\n"));
  expect_reports(forced, {script_diagnostic(journal(),
                                            "c.bin: changed since the run; --force "
                                            "puts back the bytes and the length the "
                                            "run changed, and keeps its other edits")});
  EXPECT_EQ(read_file("c.bin"), "0123456789Zbcdef");
}

// The journal names files from the root: without the current folder no
// line runs.
TEST_F(JournalTest, ARunWhoseFolderCannotBeFoundRunsNoLine) {
  if (target().windows) GTEST_SKIP() << "system calls are traced in Linux builds";
  const std::vector<std::string> before = files();
  expect_run(
      run({"-j", journal(), "script.qbs"}, {.faults = {"-e", "inject=getcwd:error=ENOENT:when=1"}}),
      1, "",
      {script_diagnostic(journal(), "the current folder cannot be found (" +
                                        reason(std::errc::no_such_file_or_directory) +
                                        "); no line was run")});
  EXPECT_TRUE(files() == before);
  EXPECT_FALSE(std::filesystem::exists(journal()));
}

// A hole costs the journal no more than its place, and comes back a hole.
TEST_F(JournalTest, HolesAreSavedAndPutBackAsHoles) {
  if (target().windows) GTEST_SKIP() << "holes are asked of the system on Linux";
  constexpr std::uint64_t k1GiB = 0x40000000;
  write_sparse("out.bin", k1GiB, 0x1000, "data in a hole");
  write_script({"RIPDATA c.bin out.bin 0 10"});
  const std::vector<std::string> small_files = {"c.bin", "e.bin", "script.qbs"};
  struct stat before;
  ASSERT_EQ(::stat(path("out.bin").c_str(), &before), 0);
  EXPECT_EQ(run({"-j", journal(), "script.qbs"}).status, 0);
  EXPECT_LT(std::filesystem::file_size(journal()), 0x10000u);
  EXPECT_EQ(run({"--undo", journal()}).status, 0);
  struct stat after;
  ASSERT_EQ(::stat(path("out.bin").c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_LE(after.st_blocks, before.st_blocks + 16);
  EXPECT_EQ(read_range("out.bin", 0x1000, 14), "data in a hole");
  EXPECT_EQ(read_range("out.bin", 0, 0x10), std::string(0x10, '\0'));
}

}  // namespace
}  // namespace quilbor::e2e
