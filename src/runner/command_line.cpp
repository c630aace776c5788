#include "runner/command_line.h"

#include <getopt.h>

#include <array>

namespace quilbor {
namespace {

constexpr std::array kLongOptions = {
    option{"help", no_argument, nullptr, 'h'},
    option{"version", no_argument, nullptr, 'V'},
    option{"dry-run", no_argument, nullptr, 'n'},
    option{nullptr, 0, nullptr, 0},
};

// The words of GNU's own tools, which users know.
std::string unknown_option(char** argv) {
  if (optopt != 0) return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
  return std::string("unrecognized option '") + argv[optind - 1] + "'";
}

CommandLine usage_error(std::string error) { return {Request::UsageError, {}, std::move(error)}; }

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
  if (argc < 2) return {};
  CommandLine command_line{Request::RunScript, {}, {}};
  // Our own words for what is wrong, on our own line.
  opterr = 0;
  // Parsing starts anew, also where it ran before in this process.
  optind = 0;
  for (int option; (option = getopt_long(argc, argv, "hVn", kLongOptions.data(), nullptr)) != -1;) {
    switch (option) {
      case 'n':
        command_line.dry_run = true;
        break;
      case 'h':
        command_line.request = Request::Help;
        break;
      case 'V':
        command_line.request = Request::Version;
        break;
      default:
        return usage_error(unknown_option(argv));
    }
  }
  if (command_line.request != Request::RunScript) return command_line;
  if (optind == argc) return usage_error("missing script operand");
  if (argc - optind > 1)
    return usage_error(std::string("extra operand '") + argv[optind + 1] + "'");
  command_line.script = argv[optind];
  return command_line;
}

}  // namespace quilbor
