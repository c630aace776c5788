// A script made from two versions of a file or a folder: the lines that
// turn the old into the new, checked before and after, and the data file
// their bytes come from.
#pragma once

#include <string>

#include "io/disk.h"

namespace quilbor::maker {

enum class MakeResult {
  Made,
  // The versions hold what no script line can do, or reading or writing
  // failed; nothing is left written.
  Failed,
  // The script or its data file exists already, or the script would lie in
  // a version's folder; nothing was written.
  OutputRefused,
};

// Writes `script`, and its data into `script` + ".data", for a run in the
// folder that holds the old version; says on stdout what it made. Both are
// written under names that say they are unfinished, beside the script, and
// take their own names only once they are whole and kept: the data file's
// first, so that a script never stands without its data.
MakeResult make_script(io::Disk& disk, const std::string& old_root, const std::string& new_root,
                       const std::string& script);

}  // namespace quilbor::maker
