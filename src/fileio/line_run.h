// One script line as it runs: where it stands in its script, whether it
// failed, and the run whose files it changes.
#pragma once

#include <cstddef>
#include <string_view>

namespace quilbor {

// The run of a whole script, as every line of it sees it.
struct RunState {};

struct LineRun {
  RunState& state;
  // The script as the command line names it.
  std::string_view script;
  std::size_t line_number;  // counted from 1
  bool failed = false;
};

}  // namespace quilbor
