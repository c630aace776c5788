// One script line as it runs: where it stands in its script, whether it
// failed, and the run whose files it changes.
#pragma once

#include <cstddef>
#include <string_view>

namespace quilbor {

struct FileModel;
struct Journal;

enum class RunMode {
  // Every effect reaches the files.
  Real,
  // No effect reaches the files: each changes a model of them instead. The
  // run prints what a real run would, and notes of its own; messages are
  // lines on stderr, and nobody is waited for.
  Dry,
  // A dry run that prints nothing: it finds what a real run will change.
  Plan,
};

// The run of a whole script, as every line of it sees it.
struct RunState {
  RunMode mode = RunMode::Real;
  // The files of a dry run.
  FileModel* model = nullptr;
  // The journal of a real run, which holds what puts its changes back.
  Journal* journal = nullptr;
};

struct LineRun {
  RunState& state;
  // The script as the command line names it.
  std::string_view script;
  std::size_t line_number;  // counted from 1
  bool failed = false;
};

inline bool is_dry(const LineRun& run) { return run.state.mode != RunMode::Real; }

}  // namespace quilbor
