#include "fileio/messages.h"
#include "platform/platform.h"
#include "runner/command_line.h"
#include "runner/run.h"

int main(int argc, char** argv) {
  using namespace quilbor;
  platform::prepare_process();
  const CommandLine command_line = parse_command_line(argc, argv);
  switch (command_line.request) {
    case Request::Banner:
      print_banner();
      return kNoScript;
    case Request::Help:
      print_usage();
      return flush_console() ? kSucceeded : kSomethingFailed;
    case Request::Version:
      print_version();
      return flush_console() ? kSucceeded : kSomethingFailed;
    case Request::UsageError:
      report_usage_error(command_line.error);
      return kUsageError;
    case Request::RunScript:
      print_banner();
      return run_script(command_line.script, command_line.options);
    case Request::Undo:
      return undo_run(command_line.undo, {.force = command_line.force});
  }
  return kUsageError;
}
