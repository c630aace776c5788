// A run of one script, from reading it to the status it ends with.
#pragma once

#include <string>

namespace quilbor {

// The statuses a process ends with.
inline constexpr int kSucceeded = 0;
// A line failed, text of the script did not run, or the console failed.
inline constexpr int kSomethingFailed = 1;
inline constexpr int kUsageError = 2;
inline constexpr int kScriptUnreadable = 22;
// Started without any argument; the shell sees 255.
inline constexpr int kNoScript = -1;

// Runs every line of the script that the command line names ("-" for
// standard input), in a dry run against a model of its files, and gives the
// status the run ends with.
int run_script(const std::string& script, bool dry_run);

}  // namespace quilbor
