/*
 * Turns argv into a CommandLine with getopt_long and the kLongOptions table, then checks how the
 * options combine and how many operands follow. Each option sets one field. An empty name, a
 * repeated --journal, --undo or --make, or any getopt error returns a usage error at once. After
 * the loop, help and version return as they are, conflict rejects pairs that cannot go together,
 * and the operand count decides between Make, Undo and RunScript. The error helpers read getopt's
 * globals optopt and optind, so they are used straight after getopt_long reports the error.
 */
#include "runner/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "report/console.h"

namespace quilbor {
namespace {

// Long options without a short one.
constexpr int kAtomic = 256;
// Values from 256 up lie beyond every char, so getopt_long's return for these long options cannot
// be mistaken for a short option letter.
constexpr int kUndo = 257;
constexpr int kForce = 258;
constexpr int kStrict = 259;
constexpr int kProgress = 260;
constexpr int kMake = 261;
constexpr int kConfine = 262;

// A long option that has a short form carries that letter as its val, so both spellings reach the
// same case. The all-zero last row ends the table for getopt_long.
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
    option{"progress", no_argument, nullptr, kProgress},
    option{"make", no_argument, nullptr, kMake},
    option{"confine", no_argument, nullptr, kConfine},
    option{nullptr, 0, nullptr, 0},
};

// The long name of an option, as kLongOptions has it.
std::string long_name(int value) {
  // Finds the row whose val equals `value` and prefixes its name, so 'j' gives "--journal" and
  // kUndo gives "--undo". Callers pass only vals that appear in the table.
  return std::string("--") + std::ranges::find(kLongOptions, value, &option::val)->name;
}

// The words of GNU's own tools, which users know.
std::string unknown_option(char** argv) {
  // A nonzero optopt is read as an unknown short letter, as in -x. Otherwise the word getopt_long
  // just consumed, argv[optind - 1], is quoted whole, as in --frob.
  if (optopt != 0) return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
  return std::string("unrecognized option '") + argv[optind - 1] + "'";
}

// A known option that takes no argument, given one with '=': glibc's
// getopt_long says so as of an unknown option, the BSD one of MinGW as of a
// missing argument.
bool given_an_argument(char** argv) {
  // True only when optopt names an option and the word is a long one holding '=', as in
  // "--dry-run=yes". A bare "--journal" with no argument fails the '=' test.
  const std::string_view given = argv[optind - 1];
  return optopt != 0 && given.starts_with("--") && given.find('=') != std::string_view::npos;
}

// --make's three operands follow it as words of their own.
std::string argument_not_allowed() {
  // Any other option gets the generic wording, built from its long name: "option '--atomic'
  // doesn't allow an argument".
  if (optopt == kMake) return "--make takes no argument; write quilbor --make OLD NEW SCRIPT";
  return "option '" + long_name(optopt) + "' doesn't allow an argument";
}

// Given again, an option would silently take the place of the first: its
// journal, or its versions and script.
std::string given_twice(int value) { return long_name(value) + " given more than once"; }

std::string missing_argument(char** argv) {
  // A word starting with "--" is quoted whole, as in "--undo". A short option such as -j is named
  // by its letter from optopt.
  const std::string given = argv[optind - 1];
  if (given.starts_with("--")) return "option '" + given + "' requires an argument";
  return std::string("option requires an argument -- '") + static_cast<char>(optopt) + "'";
}

// Every field but request and error keeps its default, so nothing half-parsed reaches the caller.
CommandLine usage_error(std::string error) {
  CommandLine command_line;
  command_line.request = Request::UsageError;
  command_line.error = std::move(error);
  return command_line;
}

// Why two options that were both given cannot be, or empty.
std::string conflict(const CommandLine& command_line, bool make) {
  const RunOptions& options = command_line.options;
  // Either --journal or --atomic means the run keeps a journal, so both count as journalled in the
  // tests below.
  const bool journalled = !options.journal.empty() || options.atomic;
  // --make admits none of these options. The first one found, in this order, names the message, so
  // "--make --quiet --strict" reports --strict.
  if (make) {
    if (options.dry_run) return "--make cannot be combined with --dry-run";
    if (journalled) return "--make cannot be combined with a journal";
    if (!command_line.undo.empty()) return "--make cannot be combined with --undo";
    if (options.strict) return "--make cannot be combined with --strict";
    if (options.progress) return "--make cannot be combined with --progress";
    if (options.quiet) return "--make cannot be combined with --quiet";
    if (options.confine) return "--make cannot be combined with --confine";
    if (command_line.force) return "--force goes with --undo";
  }
  // With --undo and both of these given, --dry-run is the one named.
  if (!command_line.undo.empty() && (options.dry_run || journalled)) {
    return options.dry_run ? "--undo cannot be combined with --dry-run"
                           : "--undo cannot be combined with a journal of its own";
  }
  // --strict, --progress and --confine are tested in that order, so only the first of them given
  // appears in the message.
  if (!command_line.undo.empty() && (options.strict || options.progress || options.confine)) {
    return options.strict     ? "--undo cannot be combined with --strict"
           : options.progress ? "--undo cannot be combined with --progress"
                              : "--undo cannot be combined with --confine";
  }
  // Reached with or without --make: --force means nothing unless --undo is also given.
  if (command_line.force && command_line.undo.empty()) return "--force goes with --undo";
  // When both --journal and --atomic come with --dry-run, --journal is the one named.
  if (options.dry_run && journalled) {
    return !options.journal.empty() ? "--dry-run cannot be combined with --journal"
                                    : "--dry-run cannot be combined with --atomic";
  }
  // An empty result means no conflict, which the caller tests with empty().
  return {};
}

// "--make OLD NEW SCRIPT".
CommandLine make_request(CommandLine command_line, char** operands, int count) {
  // kNames gives both the operand count, three, and the name of the first one missing: with two
  // operands, kNames[2] yields "missing script operand".
  static constexpr std::array kNames = {"old version", "new version", "script"};
  const auto given = static_cast<std::size_t>(count);
  if (given < kNames.size()) {
    return usage_error(std::string("missing ") + kNames[given] + " operand");
  }
  // With four or more operands, the fourth word, operands[3], is the one quoted as extra.
  if (given > kNames.size()) return usage_error(std::string("extra operand '") + operands[3] + "'");
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    // An empty word passes getopt_long untouched; the first empty operand, in order, is the one
    // reported.
    if (*operands[i] == '\0') {
      return usage_error(std::string("the ") + kNames[i] + "'s name is empty");
    }
  }
  // A made script is a file with its data file beside it; standard output
  // can hold neither.
  if (std::string_view(operands[2]) == "-") {
    return usage_error("--make writes the script into a file; name one, not -");
  }
  // The options already parsed stay as they are; conflict has already made sure none of them was
  // given with --make.
  command_line.request = Request::Make;
  command_line.make_old = operands[0];
  command_line.make_new = operands[1];
  command_line.make_script = operands[2];
  return command_line;
}

}  // namespace

void print_banner() { report::print("Quilbor\n  Usage - Quilbor <Script>\n"); }

// The options, as kLongOptions has them, and the script's lines, as the
// keyword table has them: what a user needs to write a script, within the
// rows of a console window.
void print_help() {
  report::print(
      "Usage: quilbor [OPTION]... SCRIPT\n"
      "       quilbor --undo JOURNAL [--force]\n"
      "       quilbor --make OLD NEW SCRIPT\n"
      "Patch container files as the lines of SCRIPT say; - reads it from stdin.\n"
      "  -n, --dry-run       print what a run would print, with notes; change no file\n"
      "  -j, --journal=FILE  save in FILE, first, what puts every file back\n"
      "      --atomic        undo the whole run when a line fails\n"
      "      --undo=JOURNAL  put every file back as it was before the journal's run\n"
      "      --force         with --undo: put back also files changed since the run\n"
      "      --strict        check the script first; run no line if it notes anything\n"
      "      --confine       run no line if a path leaves this folder or names a device\n"
      "  -q, --quiet         print neither the banner nor the chunk lines\n"
      "      --progress      show on stderr how far each line is, and a summary\n"
      "      --make          write SCRIPT and SCRIPT.data, the lines from OLD to NEW\n"
      "  -h, --help          show this help and exit\n"
      "  -V, --version       show the version and exit\n"
      "Lines end in CR LF: a keyword (or its start, any case) and fields; others are\n"
      "comments. Numbers are hexadecimal (100 is 256, -1 all bits set); ^ is a space.\n"
      "  Insert        CONTAINER EXTERNAL OFFSET SIZE [EXTERNAL_OFFSET]\n"
      "  InsertClear   CONTAINER EXTERNAL OFFSET SIZE [EXTERNAL_OFFSET]\n"
      "  Clear         CONTAINER FILL OFFSET SIZE  SetLength CONTAINER SIZE\n"
      "  StoopidPatch  CONTAINER EXTERNAL OFFSET SIZE EXTERNAL_OFFSET\n"
      "  AddBytes      CONTAINER EXTERNAL OFFSET SIZE EXTERNAL_OFFSET\n"
      "  CopyWithin    CONTAINER OFFSET SIZE SOURCE_OFFSET  RemoveFolder FOLDER\n"
      "  RIPDATA       CONTAINER OUTPUT OFFSET SIZE  MakeFolder FOLDER  RemoveFile FILE\n"
      "  RIPRAWPIC     CONTAINER NAME OFFSET SIZE   into RipDir/NAME-0.raw to -2.raw\n"
      "  INSRAWPIC     CONTAINER NAME OFFSET SIZE   from InsRip/NAME-0.raw and -1.raw\n"
      "  Expect        FILE OFFSET SIZE DIGEST      the SHA-256 the bytes must have\n"
      "Exit status 0: done; 1: a line failed; 2: wrong command line; 22: no script.\n"
      "The manual: man quilbor, or README.md beside the program.\n");
}

// QUILBOR_VERSION must expand to a string literal, which joins the text around it by literal
// concatenation.
void print_version() { report::print("quilbor " QUILBOR_VERSION "\n"); }

CommandLine parse_command_line(int argc, char** argv) {
  // With no argument at all, the default CommandLine is returned, whose request is Banner.
  if (argc < 2) return {};
  CommandLine command_line;
  command_line.request = Request::RunScript;
  bool make = false;
  // Our own words for what is wrong, on our own line.
  opterr = 0;
  // Parsing starts anew, also where it ran before in this process.
  optind = 0;
  // The leading ':' makes getopt_long return ':' for a missing argument instead of '?', so that
  // case gets its own branch. "j:" makes -j take an argument.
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
        // The empty name is tested before the repeat, and a second --journal is refused even when
        // it names the same file.
        if (*optarg == '\0') return usage_error("the journal's name is empty");
        if (!command_line.options.journal.empty()) return usage_error(given_twice(option));
        command_line.options.journal = optarg;
        break;
      case kAtomic:
        command_line.options.atomic = true;
        break;
      case kUndo:
        if (*optarg == '\0') return usage_error("the journal's name is empty");
        if (!command_line.undo.empty()) return usage_error(given_twice(option));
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
      case kProgress:
        command_line.options.progress = true;
        break;
      case kConfine:
        command_line.options.confine = true;
        break;
      case kMake:
        // --make is tracked in a local variable, because its request is set only once its operands
        // have been checked.
        if (make) return usage_error(given_twice(option));
        make = true;
        break;
      // This branch is a missing argument, or an argument given with '=' to an option that takes
      // none, which some getopt_long versions report the same way. given_an_argument tells the two
      // apart.
      case ':':
        return usage_error(given_an_argument(argv) ? argument_not_allowed()
                                                   : missing_argument(argv));
      // Unknown options arrive here as '?'. Some getopt_long versions also report the '=' argument
      // case this way, hence the same test.
      default:
        return usage_error(given_an_argument(argv) ? argument_not_allowed() : unknown_option(argv));
    }
  }
  // Help and version skip every later check. Each one overwrites request, so the last given wins:
  // "-h -V" prints the version.
  if (command_line.request != Request::RunScript) return command_line;
  if (const std::string why = conflict(command_line, make); !why.empty()) return usage_error(why);
  // getopt_long moves the operands behind the options it has read, so those from optind onward are
  // the operands in their given order.
  const int operands = argc - optind;
  if (make) return make_request(std::move(command_line), argv + optind, operands);
  // An undo names its journal through the option itself, so any operand at all is extra.
  if (!command_line.undo.empty()) {
    if (operands > 0) return usage_error(std::string("extra operand '") + argv[optind] + "'");
    command_line.request = Request::Undo;
    return command_line;
  }
  if (operands == 0) return usage_error("missing script operand");
  // Exactly one operand is accepted; with more, the second one is quoted as extra.
  if (operands > 1) return usage_error(std::string("extra operand '") + argv[optind + 1] + "'");
  command_line.script = argv[optind];
  return command_line;
}

}  // namespace quilbor
