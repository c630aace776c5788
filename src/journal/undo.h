// Playing a journal back: the files as they were before its run.
#pragma once

#include <string>
#include <string_view>

#include "io/disk.h"

namespace quilbor::journal {

// What an empty file at a journal's path is: a run makes its journal and
// writes it before it changes anything.
inline constexpr std::string_view kEmptyJournal =
    "empty, as a run leaves it that stopped before its journal began, and such a run changed "
    "nothing";

// Why no journal is made at `path`, where something is: a journal is never
// made over a file, which may be another run's journal, or the user's.
std::string why_not_a_new_journal(io::Disk& disk, const std::string& path);

struct UndoOptions {
  // Put back also files that changed since the run.
  bool force = false;
};

enum class UndoOutcome {
  // Every file is as it was before the run, and the journal is gone.
  Undone,
  // The same, of a run that had not finished.
  UndoneUnfinished,
  // What the run changed is back, and the journal is gone; files that
  // changed since the run, each named, keep their other edits.
  UndoneOverEdits,
  // Nothing was touched: the file is no journal that can be played back,
  // or files changed since its run.
  Refused,
  // Some of it could not be put back; the journal stays, to be played
  // again.
  Failed,
};

// Puts every file that the journal at `path` holds back as it was before
// its run, and removes the files and folders the run made, newest first;
// makes all of it last, and deletes the journal. Touches only what the run
// changed and made, and refuses a journal it cannot trust with nothing
// touched. Reports what fails. Safe to stop and to run again.
UndoOutcome undo_journal(io::Disk& disk, const std::string& path, UndoOptions options);

}  // namespace quilbor::journal
