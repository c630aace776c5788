/*
 * Turns the parsed command line into one request and that request into the process's exit status:
 * a banner, help, a version, a usage error, a script run, an undo of a journalled run, or a script
 * made from an old and a new file. main prepares the process and takes the argument words from the
 * platform. It then builds a C-style argument array over those words before dispatching. Help,
 * version and a made script count as succeeded only when the console could be flushed.
 */
#include <string>
#include <vector>

#include "io/disk.h"
#include "maker/make_script.h"
#include "platform/platform.h"
#include "report/console.h"
#include "report/run_lines.h"
#include "runner/command_line.h"
#include "runner/run.h"

namespace quilbor {
namespace {

int run_command_line(int argc, char** argv) {
  const CommandLine command_line = parse_command_line(argc, argv);
  io::DiskFiles disk;
  switch (command_line.request) {
    case Request::Banner:
      print_banner();
      return kNoScript;
    case Request::Help:
      print_help();
      return report::flush_console() ? kSucceeded : kSomethingFailed;
    case Request::Version:
      print_version();
      return report::flush_console() ? kSucceeded : kSomethingFailed;
    case Request::UsageError:
      report::report_usage_error(command_line.error);
      return kUsageError;
    case Request::RunScript:
      if (!command_line.options.quiet) print_banner();
      return run_script(disk, command_line.script, command_line.options);
    case Request::Undo:
      return undo_run(disk, command_line.undo, {.force = command_line.force});
    case Request::Make:
      switch (maker::make_script(disk, command_line.make_old, command_line.make_new,
                                 command_line.make_script)) {
        case maker::MakeResult::Made:
          return report::flush_console() ? kSucceeded : kSomethingFailed;
        case maker::MakeResult::Failed:
          return kSomethingFailed;
        case maker::MakeResult::OutputRefused:
          return kUsageError;
      }
      // Reached only if make_script gives a value that none of the cases above names.
      return kSomethingFailed;
  }
  return kUsageError;
}

}  // namespace
}  // namespace quilbor

int main(int argc, char** argv) {
  using namespace quilbor;
  platform::prepare_process();
  std::vector<std::string> words = platform::command_line_words(argc, argv);
  std::vector<char*> word_pointers;
  // The pointers borrow the strings' buffers, so `words` must outlive run_command_line. The
  // closing nullptr keeps argv[argc] null, as a C argument array has it.
  for (std::string& word : words) word_pointers.push_back(word.data());
  word_pointers.push_back(nullptr);
  const int status = run_command_line(static_cast<int>(words.size()), word_pointers.data());
  // A window that Windows opened for this run alone closes with it: the
  // user could not read what it said.
  if (platform::is_alone_on_console()) report::wait_before_closing();
  return status;
}
