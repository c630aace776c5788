// The files of a journalled run: before a line changes a file that existed,
// the journal holds what puts it back, on the disk; what the run makes, the
// journal knows by identity. Then the change goes to the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "io/byte_ranges.h"
#include "io/change_plan.h"
#include "io/disk.h"
#include "io/file_before.h"
#include "io/files.h"
#include "journal/journal_format.h"
#include "report/reporter.h"

namespace quilbor::journal {

class JournalledFiles final : public io::DiskWrapper {
 public:
  JournalledFiles(io::Disk& disk, report::Reporter& report) : DiskWrapper(disk), report_(report) {}

  // Makes the journal at `path`, which must not exist; saves in it what
  // `plan` says the run will change, each old byte once, and what the run
  // will make; seals the plan and makes it last. A journal that cannot be
  // made whole is removed again.
  std::error_code begin(const std::string& path, const io::ChangePlan& plan);

  // The run has finished: records how it left each file it changed or
  // made, ends the journal, makes it last and closes it.
  std::error_code finish();

  // The run stopped before its end: the journal is left as a run that ends
  // part-way leaves it, to be played back whole, made to last and closed.
  std::error_code leave_unfinished();

  // Removes the journal, once its run needs it no more.
  std::error_code remove();

  // Every call of Files that changes a file is overridden here: one that is
  // not passes to the disk unjournalled.
  platform::IoResult write(io::OpenFile& file, std::uint64_t position,
                           std::span<const std::byte> from) override;
  platform::IoResult copy(io::OpenFile& from, std::uint64_t from_position, io::OpenFile& to,
                          std::uint64_t to_position, std::size_t count) override;
  platform::IoResult move(io::OpenFile& reader, io::OpenFile& file, std::uint64_t from,
                          std::uint64_t to, std::span<std::byte> pass) override;
  std::error_code resize(io::OpenFile& file, std::uint64_t length) override;
  std::error_code zero_range(io::OpenFile& file, std::uint64_t position,
                             std::uint64_t length) override;
  std::error_code make_folder(const std::string& path) override;
  std::error_code remove_file(const std::string& path) override;
  std::error_code remove_folder(const std::string& path) override;
  platform::IoResult write_window(io::OpenFile& file, std::uint64_t position,
                                  const io::Window& window) override;

 protected:
  io::OpenFile open_by_rule(const std::string& path, platform::OpenRule rule,
                            std::error_code& error) override;

 private:
  // A file the journal protects, or one the run made.
  struct JournalFile {
    std::uint32_t number = 0;
    io::FileBefore before;
    // The old bytes that the journal holds, or that a move it holds keeps,
    // shifted, in the file.
    io::ByteRanges saved;
    // Bytes that a move put in place and no later record holds: an undo
    // reads them to move them back, so a change saves them first.
    io::ByteRanges moved;
    // A line has written into it, cut it or lengthened it.
    bool changed = false;
  };

  struct MadeFolder {
    std::string path;
    platform::FileIdentity identity;
  };

  // What an open found: the file on the disk, its place in the journal, and
  // why the journal could not hold what the open changes (the open was then
  // not made).
  struct Opened {
    io::OpenFile file;
    std::optional<std::size_t> journal_file;
    std::error_code journal_error;
  };

  // Where the run is in the journal's write order.
  enum class Stage {
    // Steps 1 to 4: the header, the plan, the Seal and their sync.
    Planning,
    // Step 5: the lines run and change files.
    Running,
    // Step 6: what the run changed is on the disk; no line changes more.
    Synced,
  };

  std::error_code append(std::span<const std::byte> record);
  std::error_code append_made(std::span<const std::byte> record);
  std::error_code write_record(std::span<const std::byte> record);
  std::error_code sync_journal();
  // Every record that protects a change is on the disk before it is made.
  std::error_code protect_change();
  std::error_code sync_changes();
  std::error_code sync_changed_file(const io::FileBefore& before);
  std::size_t add_file(JournalFile file);
  std::optional<std::size_t> record_existing(const std::string& path,
                                             const platform::PathStatus& status,
                                             std::error_code& error);
  // The temporary name under which the run makes what it means to make at
  // `meant`: the run makes it there, records it as made and then gives it
  // its name, so that the journal proves whatever it names as made to be
  // the run's.
  std::error_code record_meant(const std::string& meant, format::MadeKind kind,
                               std::string& temporary, bool& recorded);
  // As record_meant(), and made to last where it was recorded now: the run
  // makes it under that name next.
  std::error_code record_meant_now(const std::string& meant, format::MadeKind kind,
                                   std::string& temporary);
  std::error_code save_zeros(JournalFile& file, std::uint64_t begin, std::uint64_t end);
  std::error_code save_data(JournalFile& file, io::OpenFile& source, std::uint64_t begin,
                            std::uint64_t end);
  std::error_code save_ranges(JournalFile& file, const std::vector<io::ByteRange>& ranges);
  std::error_code plan_changed(const io::ChangedFile& planned);
  Opened open_existing(const std::string& path, const platform::PathStatus& status,
                       platform::OpenRule rule, std::error_code& error);
  Opened open_new(const std::string& path, platform::OpenRule rule, std::error_code& error);
  Opened open_unseen(const std::string& path, platform::OpenRule rule, std::error_code& error);
  Opened open_as_found(const std::string& path, io::OpenFile& found, platform::OpenRule rule,
                       std::error_code& error);
  Opened open_journalled(const std::string& path, platform::OpenRule rule, std::error_code& error);
  io::OpenFile hold(Opened opened);
  std::optional<std::size_t> journal_file_of(const io::OpenFile& file) const {
    return journal_file_at_slot_[file.slot()];
  }
  // Saves the old bytes of [begin, end) of the held file, or its old bytes
  // from `begin` on where it is cut there: a change whose old bytes cannot
  // be saved is reported, and not made.
  std::error_code save_before_image(io::OpenFile& file, std::uint64_t begin, std::uint64_t end);
  std::error_code save_before_cut(io::OpenFile& file, std::uint64_t length);
  // Saves what a change of [begin, end) of the file loses, as save_before_image
  // does, without reporting a failure.
  std::error_code save_lost(JournalFile& file, std::uint64_t begin, std::uint64_t end);
  // Records a pass of a move within the file, and what it writes over
  // outside its source, synced.
  std::error_code record_move(JournalFile& file, io::OpenFile& reader, std::uint64_t from,
                              std::uint64_t to, const format::MoveParts& parts,
                              std::span<const std::byte> pass);
  std::error_code record_left(const platform::PathStatus& status, const std::string& path,
                              std::uint32_t& left);
  std::string next_temporary_name(const std::string& path);
  bool is_made_by_run(const platform::FileIdentity& identity) const;
  std::error_code record_gone(const std::string& path, const platform::PathStatus& status,
                              format::MadeKind kind);
  std::error_code remove_recorded(const std::string& path, format::MadeKind kind);

  report::Reporter& report_;
  // As the command line names it.
  std::string path_;
  io::OpenFile journal_;
  Stage stage_ = Stage::Planning;
  std::uint64_t end_ = 0;
  // The end of the last record that protects a change, and how far the
  // journal is synced.
  std::uint64_t protecting_end_ = 0;
  std::uint64_t synced_end_ = 0;
  std::vector<JournalFile> files_;
  std::map<platform::FileIdentity, std::size_t> by_identity_;
  // What the journal says the run means to make, by the path from the root
  // as the system compares paths, with its temporary name.
  std::map<std::string, std::string> meant_to_make_;
  // What this run's temporary names hold, that no other's do.
  std::string temporary_digits_;
  // Every path a line has opened, as the line names it: a path that named a
  // file goes on naming it, since only Quilbor makes or changes what a
  // script names while it runs.
  std::unordered_map<std::string, std::size_t> by_named_path_;
  std::vector<MadeFolder> folders_made_;
  // The folders that held what the run removed.
  std::set<std::string> removed_from_;
  // How many temporary names the run has drawn.
  std::uint32_t temporary_names_ = 0;
  // The record of old bytes, reused for each.
  std::vector<std::byte> record_;
  // What a pass of a move writes over outside its source, reused for each.
  std::vector<std::byte> outside_;
  // Where in the journal each file a line has open is, by the slot of its
  // handle: none for a file the journal does not put back.
  std::vector<std::optional<std::size_t>> journal_file_at_slot_;
};

// What a line's change gives when the journal could not hold what puts it
// back: the change was not made.
std::error_code journal_failed();

}  // namespace quilbor::journal
