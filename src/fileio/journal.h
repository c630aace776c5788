// The undo journal of a run: before the run changes a file that existed, the
// journal holds what puts it back, on the disk; what the run makes, it knows
// by identity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "fileio/byte_ranges.h"
#include "fileio/file_model.h"
#include "platform/platform.h"

namespace quilbor {

// A file the journal protects, or one the run made.
struct JournalFile {
  std::uint32_t number = 0;
  // From the root, with its links resolved.
  std::string path;
  bool existed = false;
  std::uint64_t old_length = 0;
  std::uint32_t old_mode = 0;
  platform::FileIdentity identity;
  // The old bytes that the journal holds.
  ByteRanges saved;
  // A line has written into it, cut it or lengthened it.
  bool changed = false;
};

// A folder the run made.
struct JournalFolder {
  std::string path;
  platform::FileIdentity identity;
};

struct Journal {
  platform::File file;
  // As the command line names it.
  std::string path;
  std::uint64_t end = 0;
  std::vector<JournalFile> files;
  std::map<platform::FileIdentity, std::size_t> by_identity;
  // What the journal says the run means to make, by the path from the root
  // as the system compares paths.
  std::set<std::string> meant_to_make;
  // Every path a line has opened, as the line names it: a path that named a
  // file goes on naming it, since only Quilbor makes or changes what a
  // script names while it runs.
  std::unordered_map<std::string, std::size_t> by_named_path;
  std::vector<JournalFolder> folders_made;
  // The record of old bytes, reused for each.
  std::vector<std::byte> record;
};

inline constexpr std::size_t kNotJournalled = static_cast<std::size_t>(-1);

// Makes the journal at `path`, which must not exist, with its header.
std::error_code create_journal(Journal& journal, const std::string& path);

// Saves what the run that the model planned will change: the old bytes of
// every range it writes over or cuts away, each byte once, the old lengths
// and modes, and what does not exist yet; then seals the plan and makes all
// of it last.
std::error_code write_plan(Journal& journal, const FileModel& model);

// A file opened for a line of a journalled run, with its number in the
// journal, or kNotJournalled for what cannot be put back (devices) or is
// only read.
struct JournalledOpen {
  platform::File file;
  std::size_t journal_file = kNotJournalled;
  // Why the journal could not hold what the open changes; the open was
  // then not made.
  std::error_code journal_error;
};

// Opens `path` by `rule` once the journal holds what the open changes: the
// file's old mode, or that the run means to make it; a file the open makes
// is recorded by its identity. `error` is the open's own.
JournalledOpen open_journalled(Journal& journal, const std::string& path, platform::OpenRule rule,
                               std::error_code& error);

// Makes the folder at `path`; one the run makes is recorded by its identity.
// Sets `journal_error` when the journal could not record it; the folder is
// then not made.
std::error_code create_journalled_directory(Journal& journal, const std::string& path,
                                            std::error_code& journal_error);

// Before a line changes the file's bytes in [begin, end): the journal holds
// the old ones.
std::error_code cover_bytes(Journal& journal, std::size_t file, std::uint64_t begin,
                            std::uint64_t end);

// Before a line cuts the file at `length`.
std::error_code cover_resize(Journal& journal, std::size_t file, std::uint64_t length);

// The run has finished: the journal records how it left each file it
// changed or made, and ends.
std::error_code finish_journal(Journal& journal);

// What a line's change gives when the journal could not hold what puts it
// back: the change was not made.
std::error_code journal_failed();

}  // namespace quilbor
