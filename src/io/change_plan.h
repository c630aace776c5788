// What a run will change, as a dry run of it finds: a journal saves it all
// before the first line runs.
#pragma once

#include <string>
#include <vector>

#include "io/byte_ranges.h"

namespace quilbor::io {

// A file that exists, which the run will write over, cut, lengthen, or open
// in a way that may change its attributes.
struct ChangedFile {
  // From the root, with its links resolved.
  std::string path;
  // Its bytes that the run writes over or cuts away.
  ByteRanges old_bytes;
};

// A file or folder the run will make.
struct MadePath {
  std::string path;
  bool folder = false;
};

struct ChangePlan {
  // In the order in which the run first meets them.
  std::vector<ChangedFile> changed;
  // In the order in which the run makes them.
  std::vector<MadePath> made;
  // What existed and the run removes, in the order in which it first meets
  // them; only as the user is told.
  std::vector<MadePath> removed;
};

}  // namespace quilbor::io
