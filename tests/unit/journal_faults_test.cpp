// A journalled run, and its undo, with every call to the disk failed in
// turn, cut short, or the process stopped there: whatever the run did, an
// undo gives back every file as it was, or the run changed nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "captured.h"
#include "faulty_files.h"
#include "journal/journalled_files.h"
#include "journal/undo.h"
#include "runner/run.h"
#include "scratch.h"

namespace quilbor::journal {
namespace {

using testing::Call;
using testing::Fault;
using testing::FaultyFiles;

// Every file below `folder`: its kind, its writable bit and its bytes.
std::map<std::string, std::string> files_in(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const auto status = entry.symlink_status();
    const bool writable = (status.permissions() & std::filesystem::perms::owner_write) !=
                          std::filesystem::perms::none;
    std::string seen = std::to_string(static_cast<int>(status.type())) + (writable ? " w " : " r ");
    if (status.type() == std::filesystem::file_type::regular) {
      std::ifstream stream(entry.path(), std::ios::binary);
      seen.append(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    files[entry.path().lexically_relative(folder).generic_string()] = seen;
  }
  return files;
}

// The names whose files differ between two looks, for a failure's message.
std::string differences(const std::map<std::string, std::string>& seen,
                        const std::map<std::string, std::string>& expected) {
  std::string names;
  for (const auto& [name, state] : expected) {
    const auto found = seen.find(name);
    if (found == seen.end())
      names += " " + name + " gone;";
    else if (found->second != state)
      names += " " + name + " changed;";
  }
  for (const auto& [name, state] : seen) {
    if (!expected.contains(name)) names += " " + name + " made;";
  }
  return names;
}

std::string pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 17) >> 2);
  return bytes;
}

const std::vector<Call> kCalls = {
    Call::Open,   Call::Read,          Call::Write,   Call::Copy,       Call::Resize,
    Call::Close,  Call::MakeFolder,    Call::Sync,    Call::SyncFolder, Call::ZeroRange,
    Call::Status, Call::CanonicalPath, Call::SetMode, Call::Remove,     Call::Lock,
    Call::Rename, Call::SetTime};

std::string name_of(Call call) {
  static const std::map<Call, std::string> kNames = {{Call::Open, "open"},
                                                     {Call::Read, "read"},
                                                     {Call::Write, "write"},
                                                     {Call::Copy, "copy"},
                                                     {Call::Resize, "resize"},
                                                     {Call::Close, "close"},
                                                     {Call::MakeFolder, "mkdir"},
                                                     {Call::Sync, "sync"},
                                                     {Call::SyncFolder, "folder sync"},
                                                     {Call::ZeroRange, "zero range"},
                                                     {Call::Status, "status"},
                                                     {Call::CanonicalPath, "path"},
                                                     {Call::SetMode, "set mode"},
                                                     {Call::Remove, "remove"},
                                                     {Call::Lock, "lock"},
                                                     {Call::Rename, "rename"},
                                                     {Call::SetTime, "set time"}};
  return kNames.at(call);
}

class JournalFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::scratch_folder();
    testing::remove_scratch(folder_);
    std::filesystem::create_directories(folder_);
    left_folder_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    make_files();
    before_ = files_in(work());
  }
  void TearDown() override {
    std::filesystem::current_path(left_folder_);
    testing::remove_scratch(folder_);
  }

  std::filesystem::path work() const { return folder_ / "work"; }
  std::string journal() const { return (folder_ / "j.qbj").string(); }

  // Files of every kind of change: bytes over others, a fill, a cut, a mode,
  // a hole, bytes moved within a file and added to, what the lines make,
  // and what they remove, a file made again in its place.
  void make_files() const {
    testing::remove_scratch(work());
    std::filesystem::create_directories(work());
    write("c.bin", pattern(0x100, 1) + std::string(0x2000, '\0') + pattern(0x40, 2));
    write("e.bin", pattern(0x40, 3));
    write("out.bin", pattern(0x80, 4));
    std::filesystem::create_directories(work() / "old");
    write("old/o.bin", pattern(0x30, 5));
    std::filesystem::permissions(work() / "c.bin", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    write(
        "script.qbs",
        "Insert c.bin e.bin 10 20\r\nClear c.bin 41 1000 8\r\nStoopidPatch new.bin e.bin 4 4 0\r\n"
        "RIPDATA c.bin out.bin 0 10\r\nRIPRAWPIC c.bin pic 0 10\r\n"
        "CopyWithin c.bin 8 100 0\r\nAddBytes c.bin e.bin 2000 40 0\r\nSetLength out.bin 8\r\n"
        "MakeFolder dir\r\nCopyWithin c.bin 2100 -1 2000\r\nRemoveFile old/o.bin\r\n"
        "RemoveFolder old\r\nRemoveFile e.bin\r\nStoopidPatch e.bin out.bin 0 4 0\r\n");
  }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(work() / name, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // A run of the script, its journal kept, through `files`.
  // Its console and diagnostics are kept from the test's own: every call
  // failed in turn makes thousands of them.
  int run(io::Disk& files) {
    std::filesystem::current_path(work());
    testing::Console console;
    const int status = testing::captured(
        [&] { return run_script(files, "script.qbs", {.journal = journal()}); }, console);
    std::filesystem::current_path(folder_);
    run_diagnostics_ = console.err;
    return status;
  }

  // A failure that the journal has told, a line does not tell again with
  // the journal's error.
  void expect_each_failure_told_once(const std::string& what) const {
    for (const std::string& told :
         {journal_failed().message(), io::make_error_condition(io::Reported::failure).message()}) {
      EXPECT_EQ(run_diagnostics_.find(told), std::string::npos) << what << "\n" << run_diagnostics_;
    }
  }

  // Whatever the run did, an undo without faults gives every file back as
  // it was; where the journal is refused or missing, the run changed
  // nothing.
  void expect_every_file_as_before(const std::string& what) {
    if (std::filesystem::exists(journal())) {
      testing::Console console;
      const UndoOutcome outcome =
          testing::captured([&] { return undo_journal(disk_, journal(), {}); }, console);
      if (outcome == UndoOutcome::Refused) {
        std::filesystem::remove(journal());
      } else {
        EXPECT_TRUE(outcome == UndoOutcome::Undone || outcome == UndoOutcome::UndoneUnfinished)
            << what << console.err;
        EXPECT_FALSE(std::filesystem::exists(journal())) << what;
      }
    }
    EXPECT_TRUE(files_in(work()) == before_) << what << differences(files_in(work()), before_);
    // The next case begins as this one did.
    if (files_in(work()) != before_) make_files();
  }

  // How many calls of each kind a run without faults makes.
  std::map<Call, int> calls_of_a_run() {
    FaultyFiles counting(disk_, std::nullopt);
    EXPECT_EQ(run(counting), kSucceeded);
    std::map<Call, int> calls;
    for (const Call call : kCalls) calls[call] = counting.calls_of(call);
    expect_every_file_as_before("the run without faults");
    return calls;
  }

  io::DiskFiles disk_;
  std::filesystem::path folder_;
  std::filesystem::path left_folder_;
  std::map<std::string, std::string> before_;
  std::string run_diagnostics_;
};

TEST_F(JournalFaultsTest, EveryFailedCallOfARunIsUndoneOrChangedNothing) {
  for (const auto& [call, count] : calls_of_a_run()) {
    for (int nth = 1; nth <= count; ++nth) {
      for (const Fault& fault :
           {Fault{.call = call, .nth = nth}, Fault{.call = call, .nth = nth, .stop = true},
            Fault{.call = call,
            .nth = nth,
            .error = std::make_error_code(std::errc::no_space_on_device),
            .written = 7}}) {
        FaultyFiles faulty(disk_, fault);
        run(faulty);
        EXPECT_TRUE(faulty.struck());
        const std::string what = name_of(call) + " " + std::to_string(nth) +
                                 (fault.stop      ? ", stopped"
                                  : fault.written ? ", cut short"
                                                  : "");
        expect_each_failure_told_once(what);
        expect_every_file_as_before(what);
      }
    }
  }
}

// An atomic run whose changes cannot be made to last before its end is
// undone, as one whose line failed: its journal does not go with them.
TEST_F(JournalFaultsTest, AnAtomicRunWhoseChangesCannotBeSyncedIsUndone) {
  // The journal's folder before the first line, then the first folder of
  // what the run made, at its end.
  FaultyFiles faulty(disk_, Fault{.call = Call::SyncFolder, .nth = 2});
  std::filesystem::current_path(work());
  testing::Console console;
  const int status = testing::captured(
      [&] { return run_script(faulty, "script.qbs", {.atomic = true}); }, console);
  std::filesystem::current_path(folder_);
  EXPECT_TRUE(faulty.struck());
  EXPECT_EQ(status, 1);
  EXPECT_NE(console.err.find("the run could not be finished; every change of this run was undone"),
            std::string::npos)
      << console.err;
  EXPECT_TRUE(files_in(work()) == before_) << differences(files_in(work()), before_);
}

// An undo that fails, or stops, part of the way is run again and finishes.
TEST_F(JournalFaultsTest, AnUndoThatFailedIsRunAgain) {
  ASSERT_EQ(run(disk_), kSucceeded);
  std::map<Call, int> calls;
  FaultyFiles counting(disk_, std::nullopt);
  ASSERT_EQ(undo_journal(counting, journal(), {}), UndoOutcome::Undone);
  for (const Call call : kCalls) calls[call] = counting.calls_of(call);
  ASSERT_TRUE(files_in(work()) == before_);
  ASSERT_EQ(run(disk_), kSucceeded) << "the run again";
  for (const auto& [call, count] : calls) {
    for (int nth = 1; nth <= count; ++nth) {
      for (const bool stop : {false, true}) {
        FaultyFiles faulty(disk_, Fault{.call = call, .nth = nth, .stop = stop});
        testing::Console console;
        testing::captured([&] { return undo_journal(faulty, journal(), {}); }, console);
        const std::string what =
            name_of(call) + " " + std::to_string(nth) + (stop ? ", stopped" : "");
        EXPECT_TRUE(faulty.struck()) << what;
        expect_every_file_as_before(what);
        ASSERT_EQ(run(disk_), kSucceeded) << what;
      }
    }
  }
}

// An undo that stopped leaves files put back; the next one holds each to
// how the first left it, so that an edit made between the two is told and
// kept unless forced.
TEST_F(JournalFaultsTest, ASecondUndoHoldsFilesToHowTheFirstLeftThem) {
  ASSERT_EQ(run(disk_), kSucceeded);
  // Its marks: the undo's start, then c.bin before it is put back, each of
  // its moves moved back (the later one, then, with what lies between
  // them, the earlier one), each after a sync of c.bin, and c.bin after it
  // is put back; the next mark fails.
  FaultyFiles faulty(disk_, Fault{.call = Call::Sync, .nth = 11});
  testing::Console console;
  EXPECT_EQ(testing::captured([&] { return undo_journal(faulty, journal(), {}); }, console),
            UndoOutcome::Failed);
  ASSERT_TRUE(faulty.struck());
  ASSERT_EQ(files_in(work()).at("c.bin"), before_.at("c.bin"));
  std::ofstream(work() / "c.bin", std::ios::binary | std::ios::app) << "edited";
  const std::map<std::string, std::string> edited = files_in(work());
  EXPECT_EQ(testing::captured([&] { return undo_journal(disk_, journal(), {}); }, console),
            UndoOutcome::Refused);
  EXPECT_NE(console.err.find("c.bin: changed since the run\n"), std::string::npos) << console.err;
  EXPECT_TRUE(files_in(work()) == edited);
  EXPECT_EQ(
      testing::captured([&] { return undo_journal(disk_, journal(), {.force = true}); }, console),
      UndoOutcome::UndoneOverEdits);
  EXPECT_TRUE(files_in(work()) == before_) << differences(files_in(work()), before_);
}

}  // namespace
}  // namespace quilbor::journal
