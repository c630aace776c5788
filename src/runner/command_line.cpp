#include "runner/command_line.h"

#include <getopt.h>

#include <array>
#include <utility>

#include "report/messages.h"

namespace quilbor {
namespace {

// Long options without a short one.
constexpr int kAtomic = 256;
constexpr int kUndo = 257;
constexpr int kForce = 258;
constexpr int kStrict = 259;

constexpr std::array kLongOptions = {
    option{"help", no_argument, nullptr, 'h'},
    option{"version", no_argument, nullptr, 'V'},
    option{"dry-run", no_argument, nullptr, 'n'},
    option{"journal", required_argument, nullptr, 'j'},
    option{"atomic", no_argument, nullptr, kAtomic},
    option{"undo", required_argument, nullptr, kUndo},
    option{"force", no_argument, nullptr, kForce},
    option{"quiet", no_argument, nullptr, 'q'},
    option{"strict", no_argument, nullptr, kStrict},
    option{nullptr, 0, nullptr, 0},
};

// The words of GNU's own tools, which users know.
std::string unknown_option(char** argv) {
  if (optopt != 0) return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
  return std::string("unrecognized option '") + argv[optind - 1] + "'";
}

std::string missing_argument(char** argv) {
  const std::string given = argv[optind - 1];
  if (given.starts_with("--")) return "option '" + given + "' requires an argument";
  return std::string("option requires an argument -- '") + static_cast<char>(optopt) + "'";
}

CommandLine usage_error(std::string error) {
  CommandLine command_line;
  command_line.request = Request::UsageError;
  command_line.error = std::move(error);
  return command_line;
}

// Why two options that were both given cannot be, or empty.
std::string conflict(const CommandLine& command_line) {
  const RunOptions& options = command_line.options;
  const bool journalled = !options.journal.empty() || options.atomic;
  if (!command_line.undo.empty() && (options.dry_run || journalled)) {
    return options.dry_run ? "--undo cannot be combined with --dry-run"
                           : "--undo cannot be combined with a journal of its own";
  }
  if (!command_line.undo.empty() && options.strict) {
    return "--undo cannot be combined with --strict";
  }
  if (command_line.force && command_line.undo.empty()) return "--force goes with --undo";
  if (options.dry_run && journalled) {
    return !options.journal.empty() ? "--dry-run cannot be combined with --journal"
                                    : "--dry-run cannot be combined with --atomic";
  }
  return {};
}

}  // namespace

void print_banner() { report::print("Quilbor\n  Usage - Quilbor <Script>\n"); }

// The options, as kLongOptions has them.
void print_help() {
  report::print(
      "Usage: quilbor [OPTION]... SCRIPT\n"
      "       quilbor --undo JOURNAL\n"
      "Patch and extract byte ranges of container files, as the lines of SCRIPT say.\n"
      "With SCRIPT -, read the script from standard input.\n"
      "\n"
      "  -n, --dry-run       check the script against its files and print what a run\n"
      "                      would print, with notes, changing no file\n"
      "  -j, --journal=FILE  save in FILE, before the run changes anything, what puts\n"
      "                      every file back; FILE must not exist\n"
      "      --atomic        undo the whole run when a line fails (with a journal\n"
      "                      beside the script when -j names none)\n"
      "      --undo=JOURNAL  put every file back as it was before the journal's run\n"
      "      --force         with --undo: put back also files changed since the run\n"
      "      --strict        check the whole script first, as -n does, and run no line\n"
      "                      when the check notes or fails anything\n"
      "  -q, --quiet         print neither the banner nor the chunk lines\n"
      "  -h, --help          show this help and exit\n"
      "  -V, --version       show the version and exit\n"
      "\n"
      "Exit status:\n"
      "  0    every line that ran did what it said\n"
      "  1    a line failed, text of the script did not run, or the console failed\n"
      "  2    the command line is wrong, or names a journal that cannot be used\n"
      "  22   the script cannot be read\n"
      "  255  no script was given\n"
      "\n"
      "The manual: man quilbor, or README.md beside the program.\n");
}

void print_version() { report::print("quilbor " QUILBOR_VERSION "\n"); }

CommandLine parse_command_line(int argc, char** argv) {
  if (argc < 2) return {};
  CommandLine command_line;
  command_line.request = Request::RunScript;
  // Our own words for what is wrong, on our own line.
  opterr = 0;
  // Parsing starts anew, also where it ran before in this process.
  optind = 0;
  for (int option;
       (option = getopt_long(argc, argv, ":hVnqj:", kLongOptions.data(), nullptr)) != -1;) {
    switch (option) {
      case 'h':
        command_line.request = Request::Help;
        break;
      case 'V':
        command_line.request = Request::Version;
        break;
      case 'n':
        command_line.options.dry_run = true;
        break;
      case 'j':
        if (*optarg == '\0') return usage_error("the journal's name is empty");
        command_line.options.journal = optarg;
        break;
      case kAtomic:
        command_line.options.atomic = true;
        break;
      case kUndo:
        if (*optarg == '\0') return usage_error("the journal's name is empty");
        command_line.undo = optarg;
        break;
      case kForce:
        command_line.force = true;
        break;
      case 'q':
        command_line.options.quiet = true;
        break;
      case kStrict:
        command_line.options.strict = true;
        break;
      case ':':
        return usage_error(missing_argument(argv));
      default:
        return usage_error(unknown_option(argv));
    }
  }
  if (command_line.request != Request::RunScript) return command_line;
  if (const std::string why = conflict(command_line); !why.empty()) return usage_error(why);
  const int operands = argc - optind;
  if (!command_line.undo.empty()) {
    if (operands > 0) return usage_error(std::string("extra operand '") + argv[optind] + "'");
    command_line.request = Request::Undo;
    return command_line;
  }
  if (operands == 0) return usage_error("missing script operand");
  if (operands > 1) return usage_error(std::string("extra operand '") + argv[optind + 1] + "'");
  command_line.script = argv[optind];
  return command_line;
}

}  // namespace quilbor
