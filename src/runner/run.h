// A run of one script, from reading it to the status it ends with, and the
// undo of a journalled run.
#pragma once

#include <string>

#include "io/disk.h"
#include "journal/undo.h"

namespace quilbor {

// The statuses a process ends with.
inline constexpr int kSucceeded = 0;
// A line failed, text of the script did not run, or the console failed.
inline constexpr int kSomethingFailed = 1;
// The command line cannot be run as it stands: nothing ran.
inline constexpr int kUsageError = 2;
inline constexpr int kScriptUnreadable = 22;
// Stopped at the user's request, plus the number of the signal that asked:
// 130 for SIGINT (Ctrl-C), 143 for SIGTERM, 129 for SIGHUP (on Windows, a
// console window that closed) and 149 for Windows' Ctrl-Break.
inline constexpr int kStoppedBySignal = 128;
// Started without any argument; the shell sees 255.
inline constexpr int kNoScript = -1;

struct RunOptions {
  // Against a model of the files, changing none of them.
  bool dry_run = false;
  // The journal that holds what puts the run's changes back.
  std::string journal;
  // A run in which a line fails is undone; with a journal of its own beside
  // the script when none is named.
  bool atomic = false;
  // No banner and no chunk lines.
  bool quiet = false;
  // The whole script is checked first as a dry run checks it, and no line
  // runs when the check notes or fails anything.
  bool strict = false;
  // How far each line is, on stderr, and what the run did at its end; a dry
  // run moves no data, and shows none.
  bool progress = false;
  // No line runs if a path of the script leads outside the current folder
  // or names a device.
  bool confine = false;
};

// Runs every line of the script that the command line names ("-" for
// standard input) against the files of `disk`, and gives the status the run
// ends with. The run chooses here, once, what its lines act on: the disk, a
// dry run's model of it, or the disk behind a journal. A dry run ends with a
// line that says so, whatever became of it.
int run_script(io::Disk& disk, const std::string& script, const RunOptions& options);

// Plays the journal back and gives the status that ends the process.
int undo_run(io::Disk& disk, const std::string& journal, journal::UndoOptions options);

}  // namespace quilbor
