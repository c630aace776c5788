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

}  // namespace quilbor
