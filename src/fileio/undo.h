// Playing a journal back: the files as they were before its run.
#pragma once

#include <string>

namespace quilbor {

// Puts every file that the journal at `path` holds back as it was before
// its run, removes the files and folders the run made, newest first, makes
// all of it last, and deletes the journal. A journal damaged anywhere but
// at its torn end is refused, and nothing is touched. Reports what fails;
// says whether everything was put back. Safe to stop and to run again.
bool undo_journal(const std::string& path);

}  // namespace quilbor
