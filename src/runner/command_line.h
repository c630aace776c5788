// What the command line asks Quilbor to do.
#pragma once

#include <string>

namespace quilbor {

enum class Request {
  // No argument at all: the banner, and the status of a run without a
  // script.
  Banner,
  Help,
  Version,
  RunScript,
  // The command line cannot be run; `error` says why.
  UsageError,
};

struct CommandLine {
  Request request = Request::Banner;
  // The script as the command line names it; "-" is standard input.
  std::string script;
  std::string error;
  // Check the script against a model of its files, changing none of them.
  bool dry_run = false;
};

// Reads the options and the one operand, in the ways of getopt_long: options
// may follow the operand, and "--" ends them.
CommandLine parse_command_line(int argc, char** argv);

}  // namespace quilbor
