// The undo journal of a run: before the run changes a file that existed, the
// journal holds what puts it back, on the disk.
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

// A file the journal protects.
struct JournalFile {
  std::uint32_t number = 0;
  // From the root, so that an undo in another folder finds it.
  std::string path;
  bool existed = false;
  std::uint64_t old_length = 0;
  // The old bytes that the journal holds.
  ByteRanges saved;
};

struct Journal {
  platform::File file;
  // As the command line names it.
  std::string path;
  std::uint64_t end = 0;
  std::vector<JournalFile> files;
  std::map<platform::FileIdentity, std::size_t> by_identity;
  // Files the run makes, by their path from the root.
  std::map<std::string, std::size_t> made_by_path;
  // Every path a line has opened, as the line names it: a script names the
  // same few files on line after line, and only Quilbor makes or changes
  // what they name while it runs.
  std::unordered_map<std::string, std::size_t> by_named_path;
  // The folders it makes, the same.
  std::set<std::string> folders_made;
};

inline constexpr std::size_t kNotJournalled = static_cast<std::size_t>(-1);

// Makes the journal at `path`, which must not exist, with its header.
std::error_code create_journal(Journal& journal, const std::string& path);

// Saves what the run that the model planned will change: the old bytes of
// every range it writes over or cuts away, each byte once, the old lengths
// and modes, and what does not exist yet; then makes all of it last.
std::error_code write_plan(Journal& journal, const FileModel& model);

// Before a line opens `path` by `rule`: the journal holds what the open
// changes (a file made, attributes reset), and gives the file's number, or
// kNotJournalled for what cannot be put back (devices) or will not open.
std::size_t cover_open(Journal& journal, const std::string& path, platform::OpenRule rule,
                       std::error_code& error);

// Before a line makes the folder at `path`, where none is: the journal holds
// that the run made it.
std::error_code cover_folder(Journal& journal, const std::string& path);

// After the open: a file the run made is known under every name it has.
void opened(Journal& journal, std::size_t file, const platform::File& opened);

// Before a line changes the file's bytes in [begin, end): the journal holds
// the old ones.
std::error_code cover_bytes(Journal& journal, std::size_t file, std::uint64_t begin,
                            std::uint64_t end);

// What a line's change gives when the journal could not hold what puts it
// back: the change was not made.
std::error_code journal_failed();

// Before a line cuts the file at `length`.
std::error_code cover_resize(Journal& journal, std::size_t file, std::uint64_t length);

}  // namespace quilbor
