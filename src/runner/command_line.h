// What the command line asks Quilbor to do.
#pragma once

#include <string>

#include "runner/run.h"

namespace quilbor {

enum class Request {
  // No argument at all: the banner, and the status of a run without a
  // script.
  Banner,
  Help,
  Version,
  RunScript,
  // Play a journal back.
  Undo,
  // Make a script from two versions.
  Make,
  // The command line cannot be run; `error` says why.
  UsageError,
};

struct CommandLine {
  Request request = Request::Banner;
  // The script as the command line names it; "-" is standard input.
  std::string script;
  RunOptions options;
  // The journal to play back.
  std::string undo;
  // Play it back also over files changed since its run.
  bool force = false;
  // The versions a script is made from, and the script.
  std::string make_old;
  std::string make_new;
  std::string make_script;
  std::string error;
};

// The banner every run of a script begins with, and with no argument, all
// that is printed.
void print_banner();
// The options and the exit statuses.
void print_help();
void print_version();

// Reads the options and the one operand, in the ways of getopt_long: options
// may follow the operand, and "--" ends them.
CommandLine parse_command_line(int argc, char** argv);

}  // namespace quilbor
