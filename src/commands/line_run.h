// One script line as its command runs it: the files it acts on, and how it
// tells its user what it does.
#pragma once

#include "io/files.h"
#include "report/reporter.h"

namespace quilbor {

struct LineRun {
  io::Files& files;
  report::Reporter& report;
};

// What a step of a line gives: done, or failed and told already, so that
// whoever called it says no more of it.
enum class [[nodiscard]] Step{
    Done,
    Failed,
};

}  // namespace quilbor
