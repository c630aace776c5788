#include "harness.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

namespace quilbor::e2e {
namespace {

std::vector<std::string> words_of(const char* text) {
  std::vector<std::string> words;
  std::istringstream stream(text == nullptr ? "" : text);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

std::string read_whole(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// What the tool wrote on stderr, without the notes of strace, which shares
// it where faults are injected.
std::string without_strace_notes(const std::string& err) {
  std::string kept;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("strace: ")) kept += line + (lines.eof() ? "" : "\n");
  }
  return kept;
}

// Text in Windows-1252, the code page of Wine's C.UTF-8 locale, which holds
// no Russian letter: each letter outside ASCII of UTF-8 text as '?'.
std::string in_code_page_1252(std::string_view utf8) {
  std::string bytes;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      bytes.push_back(c);
    } else if (byte >= 0xC0) {
      bytes.push_back('?');
    }
  }
  return bytes;
}

// A MessageBoxW call as the cases expect it, its strings in UTF-8.
std::string box_call(std::string_view caption, std::string_view text) {
  std::string call = "MessageBoxW(NULL, \"";
  call.append(text).append("\", \"").append(caption).append("\", MB_OK)\n");
  return call;
}

// A character of the Basic Multilingual Plane, in UTF-8.
void append_utf8(std::string& text, unsigned code) {
  if (code < 0x80) {
    text.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (code >> 6)));
    text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xE0 | (code >> 12)));
    text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// A UTF-16 string as Wine's trace quotes it, in UTF-8: a character outside
// printable ASCII is written as a backslash and four hexadecimal digits.
std::string unescaped(std::string_view quoted) {
  std::string text;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] != '\\') {
      text.push_back(quoted[i]);
      continue;
    }
    const char escaped = quoted[++i];
    if (std::isxdigit(static_cast<unsigned char>(escaped)) != 0) {
      append_utf8(text,
                  static_cast<unsigned>(std::stoul(std::string(quoted.substr(i, 4)), nullptr, 16)));
      i += 3;
    } else {
      text.push_back(escaped == 'n'   ? '\n'
                     : escaped == 'r' ? '\r'
                     : escaped == 't' ? '\t'
                                      : escaped);
    }
  }
  return text;
}

bool all_zeros(std::string_view hex) {
  return hex.find_first_not_of('0') == std::string_view::npos;
}

// A traced call: the owner window, the text and the caption behind their
// addresses, and the type.
const std::regex kTracedBoxCall(
    R"re(Call user32\.MessageBoxW\(([0-9a-f]+),[0-9a-f]+ L"((?:[^"\\]|\\.)*)",[0-9a-f]+ L"((?:[^"\\]|\\.)*)",([0-9a-f]+)\))re");

// A traced MessageBoxW call as the cases expect it, when it had no owner and
// one OK button; any other call as traced.
std::string box_call_from_trace(const std::string& trace) {
  std::smatch call;
  if (!std::regex_search(trace, call, kTracedBoxCall) || !all_zeros(call.str(1)) ||
      !all_zeros(call.str(4))) {
    return trace;
  }
  return box_call(unescaped(call.str(3)), unescaped(call.str(2)));
}

// What a Windows build wrote on stderr, with Wine's trace cut down to the
// boxes it shows.
std::string windows_stderr(std::string_view err) {
  static const std::regex kWineTrace("^[0-9a-f]{4}:");
  std::string seen;
  while (!err.empty()) {
    const std::size_t end = std::min(err.find('\n'), err.size() - 1) + 1;
    const std::string line(err.substr(0, end));
    err.remove_prefix(end);
    if (!std::regex_search(line, kWineTrace)) {
      seen += line;
    } else if (line.find(":Call user32.MessageBoxW(") != std::string::npos) {
      seen += box_call_from_trace(line);
    }
  }
  return seen;
}

// The descriptors a child starts with, as the parent opened them; a closed
// one is -1.
struct ChildStreams {
  int in;
  int out;
  int err;
};

// Runs `command` in `folder` with the given standard streams, as `identity`
// and with `umask` where they are given.
[[noreturn]] void exec_in(const std::filesystem::path& folder,
                          const std::vector<std::string>& command, ChildStreams streams,
                          const std::optional<Identity>& identity = std::nullopt,
                          std::optional<unsigned> umask = std::nullopt) {
  const int wanted[] = {streams.in, streams.out, streams.err};
  for (int fd = 0; fd < 3; ++fd) {
    if (wanted[fd] < 0) {
      ::close(fd);
    } else if (::dup2(wanted[fd], fd) < 0) {
      ::_exit(127);
    }
  }
  // The groups first: a user who has given up root can no longer.
  if (identity && (::setgroups(0, nullptr) != 0 || ::setgid(identity->group) != 0 ||
                   ::setuid(identity->user) != 0)) {
    ::_exit(127);
  }
  if (::chdir(folder.c_str()) != 0) ::_exit(127);
  if (umask) ::umask(static_cast<mode_t>(*umask));
  // Wine traces the boxes' MessageBoxW calls on stderr; the prefix limits
  // the trace to that one function. Its errors about memory say when it
  // could not start the program at all.
  if (target().windows) ::setenv("WINEDEBUG", "-all,+relay,err+virtual", 1);
  // Wine takes the system's code page, and the bytes of names on Linux,
  // from the locale: C.UTF-8, which every Debian has, gives code page 1252
  // and names in UTF-8.
  if (target().windows) ::setenv("LC_ALL", "C.UTF-8", 1);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

int exit_status_of(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int wait_for(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return exit_status_of(status);
}

// The process that runs the tool: the child itself, or strace's child, of
// which there is one once strace has started the tool. Gives 0 where there
// is none.
pid_t tool_process(pid_t child, bool traced) {
  if (!traced) return child;
  std::ifstream children("/proc/" + std::to_string(child) + "/task/" + std::to_string(child) +
                         "/children");
  pid_t tool = 0;
  return children >> tool ? tool : 0;
}

// Sends each signal to the tool once its condition holds, until all are
// sent or the child has ended; gives the child's status where it ended.
std::optional<int> send_signals(pid_t child, bool traced, const std::vector<SignalWhen>& signals) {
  auto next = signals.begin();
  int status = 0;
  while (next != signals.end()) {
    if (::waitpid(child, &status, WNOHANG) == child) return status;
    // Asked for now: strace starts a short-lived child of its own first.
    if (next->when()) {
      if (const pid_t tool = tool_process(child, traced); tool != 0) {
        ::kill(tool, next->number);
        ++next;
        continue;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return std::nullopt;
}

// Waits for the child, killing it once `limit` has passed. Most runs end
// within a millisecond or two: the first looks come soon, the later ones
// every 5 ms.
int wait_at_most(pid_t child, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::chrono::microseconds pause{100};
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      return wait_for(child);
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
  return exit_status_of(status);
}

int open_for_child(const std::filesystem::path& file, int flags) {
  const int fd = ::open(file.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + file.string());
  return fd;
}

void make_pipe(int ends[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
}

// The tool under strace, which injects `faults` into its system calls.
std::vector<std::string> traced(std::vector<std::string> command,
                                const std::vector<std::string>& faults) {
  if (faults.empty()) return command;
  if (target().windows) throw std::runtime_error("faults are injected into Linux builds only");
  std::vector<std::string> strace = {"strace", "-f", "-o", "/dev/null"};
  strace.insert(strace.end(), faults.begin(), faults.end());
  command.insert(command.begin(), strace.begin(), strace.end());
  return command;
}

// In a child about to start the tool: LeakSanitizer stops the process with
// ptrace at its end, which strace holds already where it injects faults.
void leave_tracing_to_strace(const std::vector<std::string>& faults) {
  if (!faults.empty()) ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
}

// What a run did to the files is what a look at them afterwards shows: each
// path with its kind, mode, length and bytes, and where a link points.
struct FileState {
  std::filesystem::file_type type;
  unsigned mode;
  std::uintmax_t size;
  std::size_t bytes;
  std::string link;

  friend bool operator==(const FileState&, const FileState&) = default;
};
using Snapshot = std::map<std::string, FileState>;

// A digest of a file's bytes that reads only the parts a sparse file holds:
// holes and blocks of zeros count as nothing but the length.
std::size_t digest_of(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  constexpr std::size_t kBlock = 4096;
  std::vector<char> block(kBlock);
  const std::string zeros(kBlock, '\0');
  std::size_t digest = 0;
  off_t data = ::lseek(fd, 0, SEEK_DATA);
  while (data >= 0) {
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    for (off_t at = data - data % static_cast<off_t>(kBlock); at < hole;
         at += static_cast<off_t>(kBlock)) {
      const ssize_t got = ::pread(fd, block.data(), kBlock, at);
      if (got <= 0) break;
      const std::string_view bytes(block.data(), static_cast<std::size_t>(got));
      if (bytes == std::string_view(zeros).substr(0, bytes.size())) continue;
      digest =
          digest * 1000003 + std::hash<std::string_view>{}(bytes) + static_cast<std::size_t>(at);
    }
    data = ::lseek(fd, hole, SEEK_DATA);
  }
  ::close(fd);
  return digest;
}

// Links are seen as links, never followed: they may lead in a circle or
// out of the folder.
void add_to_snapshot(const std::filesystem::path& root, const std::filesystem::path& folder,
                     Snapshot& files) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto status = entry.symlink_status();
    const bool regular = status.type() == std::filesystem::file_type::regular;
    // Named as listed: relative() would name a link by what it points to.
    files[entry.path().lexically_relative(root).string()] = {
        status.type(), static_cast<unsigned>(status.permissions()), regular ? entry.file_size() : 0,
        regular ? digest_of(entry.path()) : 0,
        status.type() == std::filesystem::file_type::symlink
            ? std::filesystem::read_symlink(entry.path()).string()
            : std::string()};
    if (status.type() == std::filesystem::file_type::directory) {
      add_to_snapshot(root, entry.path(), files);
    }
  }
}

Snapshot snapshot(const std::filesystem::path& folder) {
  Snapshot files;
  add_to_snapshot(folder, folder, files);
  return files;
}

void expect_same_files(const Snapshot& seen, const Snapshot& expected, std::string_view when) {
  for (const auto& [name, state] : expected) {
    const auto found = seen.find(name);
    if (found == seen.end()) {
      ADD_FAILURE() << name << " is gone " << when;
    } else if (!(found->second == state)) {
      ADD_FAILURE() << name << " changed " << when;
    }
  }
  for (const auto& [name, state] : seen) {
    if (!expected.contains(name)) ADD_FAILURE() << name << " was made " << when;
  }
}

// A dry run shows its messages as lines on stderr, also on Windows, where a
// real run shows them as boxes: its lines, as the boxes a real run shows.
std::string messages_as_boxes(std::string_view err) {
  // Each text as the line holds it, in the console's bytes, with the
  // box's text in UTF-8.
  const std::pair<std::string, std::string> texts[] = {
      {"File not exist", "File not exist"},
      {"Input File Too Big To Insert!", "Input File Too Big To Insert!"},
      {in_code_page_1252("Не хватает виртуальной памяти!!!!"), "Не хватает виртуальной памяти!!!!"},
      {"Не хватает виртуальной памяти!!!!", "Не хватает виртуальной памяти!!!!"}};
  std::string seen;
  while (!err.empty()) {
    const std::size_t end = std::min(err.find('\n'), err.size() - 1) + 1;
    std::string line(err.substr(0, end));
    err.remove_prefix(end);
    const std::string_view body =
        std::string_view(line).substr(0, line.find_last_not_of("\r\n") + 1);
    for (const auto& [text, box_text] : texts) {
      // The line gives its reason after the text, where a box has none.
      const std::size_t text_at = body.rfind(": " + text);
      const std::size_t place_end = body.find(": ", std::string_view("quilbor: ").size());
      if (!body.starts_with("quilbor: ") || text_at == std::string_view::npos ||
          place_end == std::string_view::npos || text_at <= place_end ||
          !body.substr(text_at + 2 + text.size()).starts_with(" (")) {
        continue;
      }
      const std::size_t caption = place_end + 2;
      line = box_call(body.substr(caption, text_at - caption), box_text);
      break;
    }
    seen += line;
  }
  return seen;
}

constexpr std::string_view kDryRunEnd = "dry run: no file was changed";
constexpr std::string_view kDryRunWould = "quilbor: dry run: would ";

// A dry run's notes are its own, and so are the lines that end it: what
// its run would change and make, and that it changed nothing.
std::string without_notes(std::string_view err) {
  const std::string dry_run_end = console("quilbor: " + std::string(kDryRunEnd) + "\n");
  std::string kept;
  while (!err.empty()) {
    const std::size_t end = std::min(err.find('\n'), err.size() - 1) + 1;
    const std::string_view line = err.substr(0, end);
    if (line.find(": note: ") == std::string_view::npos && line != dry_run_end &&
        !line.starts_with(kDryRunWould)) {
      kept += line;
    }
    err.remove_prefix(end);
  }
  return kept;
}

// What a dry run says its run would do to each path inside the current
// folder, "change", "make" or "remove", by the path written with '/'.
std::map<std::string, std::string> foretold_changes(std::string_view err) {
  std::map<std::string, std::string> foretold;
  std::istringstream lines{std::string(err)};
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.starts_with(kDryRunWould) || line.ends_with(" (outside the current folder)")) {
      continue;
    }
    const std::string said = line.substr(kDryRunWould.size());
    const std::size_t space = said.find(' ');
    std::string path = said.substr(space + 1);
    std::ranges::replace(path, '\\', '/');
    foretold[path] = said.substr(0, space);
  }
  return foretold;
}

// A name as it can be told apart in what a build writes: a Windows build
// writes names in the script's code, UTF-8 or code page 1252, so beyond
// ASCII only that a letter is there can be compared.
std::string as_told(std::string_view name) {
  return target().windows ? in_code_page_1252(name) : std::string(name);
}

// Whether the dry run named the file at `name` under any of its names.
bool foretold_as(const std::filesystem::path& folder, const std::string& name,
                 std::string_view done, const std::map<std::string, std::string>& foretold) {
  for (const auto& [written, said] : foretold) {
    if (as_told(written) == as_told(name)) return said == done;
  }
  std::error_code error;
  return done == "change" && std::ranges::any_of(foretold, [&](const auto& said) {
           return said.second == "change" &&
                  std::filesystem::equivalent(folder / name, folder / said.first, error);
         });
}

// Every file and folder the run changed, made or removed, the dry run said
// it would change, make or remove; and what it said it would make or
// remove, the run made or removed. A write into
// a device changes whatever lies behind it, which no dry run names.
void expect_changes_foretold(const std::filesystem::path& folder, const Snapshot& before,
                             const Snapshot& after,
                             const std::map<std::string, std::string>& foretold) {
  const bool through_a_device = std::ranges::any_of(foretold, [&](const auto& said) {
    const auto was = before.find(said.first);
    return was != before.end() && was->second.type == std::filesystem::file_type::block;
  });
  for (const auto& [name, state] : after) {
    const auto was = before.find(name);
    if (through_a_device || (was != before.end() && was->second == state)) continue;
    const std::string_view done = was == before.end() ? "make" : "change";
    EXPECT_TRUE(foretold_as(folder, name, done, foretold))
        << "the dry run did not say that the run would " << done << " " << name;
  }
  // What it said it would make is among what the run made.
  const auto made = [&](const std::string& written) {
    return std::ranges::any_of(after, [&](const auto& file) {
      return !before.contains(file.first) && as_told(file.first) == as_told(written);
    });
  };
  for (const auto& [name, said] : foretold) {
    EXPECT_TRUE(said != "make" || made(name))
        << "the dry run said that the run would make " << name;
  }
  // What the run removed, and only that, the dry run said it would remove.
  for (const auto& [name, state] : before) {
    if (through_a_device || after.contains(name)) continue;
    EXPECT_TRUE(foretold_as(folder, name, "remove", foretold))
        << "the dry run did not say that the run would remove " << name;
  }
  for (const auto& [name, said] : foretold) {
    EXPECT_TRUE(said != "remove" ||
                !std::ranges::any_of(
                    after, [&](const auto& file) { return as_told(file.first) == as_told(name); }))
        << "the dry run said that the run would remove " << name;
  }
}

std::vector<std::string> with_options(std::vector<std::string> options,
                                      const std::vector<std::string>& arguments) {
  options.insert(options.end(), arguments.begin(), arguments.end());
  return options;
}

// Another run of the same script printed what `real` printed; a dry run's
// notes are its own, and its messages lines on stderr.
void expect_same_results(const RunResult& other, const RunResult& real, std::string_view which) {
  EXPECT_EQ(other.status, real.status) << which << " status";
  EXPECT_EQ(other.out, real.out) << which << " stdout";
  const std::string err = without_notes(seen_err(other));
  EXPECT_EQ(target().windows ? messages_as_boxes(err) : err, seen_err(real)) << which << " stderr";
}

// Runs that can be checked against other runs of the same script: those
// with no other option, whose faults a look at the files foresees, of a
// build that starts fast enough for four runs a case.
bool runs_a_script_alone(const std::vector<std::string>& arguments, const RunOptions& options) {
  return !target().runs_once && arguments.size() == 1 &&
         (arguments[0] == "-" || !arguments[0].starts_with('-')) && options.faults.empty() &&
         options.console.empty() && options.closed_descriptor < 0 && !options.console_reader_gone &&
         !options.unforeseeable && options.signals.empty();
}

}  // namespace

std::string seen_err(const RunResult& result) {
  return target().windows ? windows_stderr(result.err) : result.err;
}

const TargetPlatform& target() {
  static const TargetPlatform platform = [] {
    const char* binary = std::getenv("QUILBOR_BINARY");
    const std::string tool = binary != nullptr ? binary : QUILBOR_DEFAULT_BINARY;
    const bool windows = tool.ends_with(".exe");
    TargetPlatform p{words_of(std::getenv("QUILBOR_LAUNCHER")), windows, 255, !windows,
                     std::getenv("QUILBOR_RUNS_ONCE") != nullptr};
    p.command.push_back(tool);
    return p;
  }();
  return platform;
}

// "SCRIPT:N: ", where editors jump to.
std::string place(std::string_view script, std::size_t line) {
  return std::string(script) + ":" + std::to_string(line) + ": ";
}

Report box(std::size_t line, std::string_view caption, std::string_view text, std::string_view why,
           std::string_view script) {
  std::string report = place(script, line);
  report.append(caption).append(": ").append(text).append(" (").append(why).append(")");
  return {report, true, std::string(caption), std::string(text)};
}

Report diagnostic(std::size_t line, std::string_view what, std::string_view why,
                  std::string_view script) {
  std::string report = place(script, line);
  report.append(what).append(": ").append(why);
  return {report, false, {}, {}};
}

Report text_diagnostic(std::size_t line, std::string_view why, std::string_view script) {
  return {place(script, line).append(why), false, {}, {}};
}

Report tool_diagnostic(std::string_view text) { return {std::string(text), false, {}, {}}; }

Report usage_error(std::string_view what) {
  return tool_diagnostic(std::string(what) + "\nTry 'quilbor --help' for more information.");
}

Report dry_run_end() { return tool_diagnostic(kDryRunEnd); }

Report would(std::string_view what, std::string_view path) {
  return tool_diagnostic("dry run: would " + std::string(what) + " " + native(path));
}

Report script_diagnostic(std::string_view script, std::string_view why) {
  std::string report(script);
  report.append(": ").append(why);
  return {report, false, {}, {}};
}

std::string reason(std::errc error) {
  // Windows has no word for a file where a folder should be: the path is
  // missing. Its C library calls a write to a pipe without a reader an
  // invalid argument.
  if (target().windows && error == std::errc::not_a_directory) {
    error = std::errc::no_such_file_or_directory;
  }
  if (target().windows && error == std::errc::broken_pipe) error = std::errc::invalid_argument;
  return std::make_error_code(error).message();
}

// The scratch folder, by the name the tool gives it, stands for itself in
// what the tool writes: each case has a folder of its own.
constexpr std::string_view kRelativeTo = "; paths are relative to the current folder, ";
constexpr std::string_view kScratchFolder = "<scratch folder>";

std::string not_found() {
  return reason(std::errc::no_such_file_or_directory).append(kRelativeTo).append(kScratchFolder);
}

std::string native(std::string_view path) {
  std::string named(path);
  if (target().windows) std::ranges::replace(named, '/', '\\');
  return named;
}

std::string in_system_code_page(std::string_view utf8) {
  return target().windows ? in_code_page_1252(utf8) : std::string(utf8);
}

std::string console(std::string_view catalogue_lines) {
  if (!target().windows) return std::string(catalogue_lines);
  std::string bytes;
  for (char c : catalogue_lines) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  return bytes;
}

std::vector<std::string> without_libcrypto() {
  void* library = ::dlopen("libcrypto.so.3", RTLD_LAZY | RTLD_LOCAL);
  link_map* map = nullptr;
  if (library == nullptr || ::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0) {
    throw std::runtime_error("libcrypto.so.3 cannot be loaded here");
  }
  return {"-P", map->l_name, "-e", "trace=openat", "-e", "inject=openat:error=ENOENT"};
}

std::string pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Test processes work digests out side by side, each in files of its own.
std::string sha256(std::string_view bytes) {
  static int digests = 0;
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("quilbor-sha256-" + std::to_string(::getpid()) + "-" + std::to_string(++digests));
  std::ofstream(file, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::FILE* tool = ::popen(("sha256sum " + file.string()).c_str(), "r");
  char said[65] = {};
  const bool read = tool != nullptr && std::fread(said, 1, 64, tool) == 64;
  if (tool != nullptr) ::pclose(tool);
  std::filesystem::remove(file);
  if (!read) throw std::runtime_error("sha256sum");
  return said;
}

ScratchTest::ScratchTest() { make_folders(); }

ScratchTest::~ScratchTest() { remove_folders(); }

void ScratchTest::make_folders() {
  std::string templ = (std::filesystem::temp_directory_path() / "quilbor-e2e-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = templ;
  scratch_ = root_ / "work";
  std::filesystem::create_directory(scratch_);
}

void ScratchTest::remove_folders() const {
  std::error_code ignored;
  // Files the tool made read-only must not keep the folder from going. A
  // link is passed over: the mode would be its target's.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
    if (entry.is_symlink(ignored)) continue;
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(root_, ignored);
}

std::string ScratchTest::with_scratch_named(std::string err) const {
  std::string folder = std::filesystem::canonical(scratch_).string();
  if (target().windows) folder = "Z:" + native(folder);
  const std::string named = std::string(kRelativeTo) + folder;
  for (std::size_t at = err.find(named); at != std::string::npos; at = err.find(named, at)) {
    err.replace(at, named.size(), std::string(kRelativeTo).append(kScratchFolder));
  }
  return err;
}

void ScratchTest::start_afresh() {
  remove_folders();
  make_folders();
}

bool can_run_as(Identity who) {
  if (::geteuid() != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(::setgroups(0, nullptr) == 0 && ::setgid(who.group) == 0 && ::setuid(who.user) == 0
                ? 0
                : 1);
  }
  int status = 1;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ScratchTest::lend_to(Identity who) const {
  for (std::filesystem::path above = root_.parent_path(); !above.empty();
       above = above.parent_path()) {
    const auto perms = std::filesystem::status(above).permissions();
    if ((perms & std::filesystem::perms::others_exec) == std::filesystem::perms::none) {
      return false;
    }
    if (above == above.root_path()) break;
  }
  for (const std::filesystem::path& folder : {root_, scratch_}) {
    if (::chown(folder.c_str(), who.user, who.group) != 0) {
      throw std::runtime_error("cannot give " + folder.string() + " away");
    }
  }
  return true;
}

std::filesystem::path ScratchTest::path(std::string_view name) const { return scratch_ / name; }

std::string ScratchTest::resolved_path(std::string_view name) const {
  const std::string resolved = std::filesystem::weakly_canonical(path(name)).string();
  return target().windows ? "Z:" + native(resolved) : resolved;
}

void ScratchTest::write_file(std::string_view name, std::string_view bytes) const {
  std::filesystem::create_directories(path(name).parent_path());
  std::ofstream stream(path(name), std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(stream.good()) << name;
}

void ScratchTest::write_sparse(std::string_view name, std::uint64_t length, std::uint64_t position,
                               std::string_view bytes) const {
  write_file(name, "");
  std::filesystem::resize_file(path(name), length);
  std::fstream stream(path(name), std::ios::binary | std::ios::in | std::ios::out);
  stream.seekp(static_cast<std::streamoff>(position));
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(stream.good()) << name;
}

void ScratchTest::make_read_only(std::string_view name) const {
  std::filesystem::permissions(path(name), std::filesystem::perms(0444));
}

unsigned ScratchTest::mode_of(std::string_view name) const {
  return static_cast<unsigned>(std::filesystem::status(path(name)).permissions());
}

std::string ScratchTest::read_file(std::string_view name) const { return read_whole(path(name)); }

std::string ScratchTest::read_range(std::string_view name, std::uint64_t position,
                                    std::size_t length) const {
  std::ifstream stream(path(name), std::ios::binary);
  stream.seekg(static_cast<std::streamoff>(position));
  std::string bytes(length, '\0');
  stream.read(bytes.data(), static_cast<std::streamsize>(length));
  bytes.resize(static_cast<std::size_t>(stream.gcount()));
  return bytes;
}

void ScratchTest::write_script(std::initializer_list<std::string_view> lines) const {
  std::string script;
  for (std::string_view line : lines) script.append(line).append("\r\n");
  write_file("script.qbs", script);
}

RunResult ScratchTest::run(const std::vector<std::string>& arguments,
                           const RunOptions& options) const {
  if (!runs_a_script_alone(arguments, options)) return execute(arguments, options);
  const Snapshot before = snapshot(scratch_);
  const RunResult dry = execute(with_options({"--dry-run"}, arguments), options);
  expect_same_files(snapshot(scratch_), before, "by the dry run");
  EXPECT_TRUE(seen_err(dry).ends_with(console("quilbor: " + std::string(kDryRunEnd) + "\n")))
      << "the dry run's last line: " << seen_err(dry);

  // The journal lies outside the scratch folder, whose files are compared.
  const std::string journal = "../journal.qbj";
  const RunResult journalled = execute(with_options({"--journal", journal}, arguments), options);
  const Snapshot after_journalled = snapshot(scratch_);
  // A script that cannot be read runs nothing, and has nothing to undo.
  if (journalled.status != 22) {
    const RunResult undone = execute(
        {"--undo", journal},
        {.time_limit = options.time_limit, .identity = options.identity, .umask = options.umask});
    EXPECT_EQ(undone.status, 0) << "the undo's status";
    EXPECT_EQ(seen_err(undone), "") << "the undo's stderr";
  }
  expect_same_files(snapshot(scratch_), before, "by the run and its undo");
  EXPECT_FALSE(std::filesystem::exists(root_ / "journal.qbj")) << "the journal after its undo";

  const RunResult real = execute(arguments, options);
  expect_same_results(dry, real, "the dry run's");
  expect_changes_foretold(scratch_, before, after_journalled, foretold_changes(seen_err(dry)));
  expect_same_results(journalled, real, "the journalled run's");
  expect_same_files(snapshot(scratch_), after_journalled,
                    "by a plain run, not by a journalled one");
  return real;
}

RunResult ScratchTest::execute(const std::vector<std::string>& arguments,
                               const RunOptions& options) const {
  // Wine, now and then, cannot lay out a new process's memory and gives up
  // before the program starts; the program has done nothing then.
  constexpr std::string_view kWineGaveUp = "wine: failed to map the shared user data";
  RunResult result = start(arguments, options);
  for (int again = 0;
       again < 2 && target().windows && result.err.find(kWineGaveUp) != std::string::npos;
       ++again) {
    result = start(arguments, options);
  }
  return result;
}

RunResult ScratchTest::start(const std::vector<std::string>& arguments,
                             const RunOptions& options) const {
  if (!options.signals.empty() && target().windows) {
    throw std::runtime_error("signals are sent to Linux builds only");
  }
  std::vector<std::string> command = target().command;
  command.insert(command.end(), arguments.begin(), arguments.end());
  command = traced(command, options.faults);
  // Files of their own for each start: a process that Wine started for a
  // box may go on writing its trace into the stderr of the start before.
  const std::string start = std::to_string(++starts_);
  const std::filesystem::path out =
      options.console.empty() ? root_ / ("stdout" + start) : options.console;
  const std::filesystem::path err = root_ / ("stderr" + start);
  int input[2] = {-1, -1};
  int console_pipe[2] = {-1, -1};
  ChildStreams streams{-1, -1, open_for_child(err, O_WRONLY | O_CREAT | O_TRUNC)};
  if (options.input) {
    make_pipe(input);
    streams.in = input[0];
  } else {
    streams.in = open_for_child("/dev/null", O_RDONLY);
  }
  if (options.console_reader_gone) {
    make_pipe(console_pipe);
    ::close(console_pipe[0]);
    streams.out = console_pipe[1];
  } else {
    streams.out = open_for_child(out, O_WRONLY | O_CREAT | O_TRUNC);
  }
  const int kept_err = streams.err;
  const int kept_out = streams.out;
  if (options.closed_descriptor == 1) streams.out = -1;
  if (options.closed_descriptor == 2) streams.err = -1;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    leave_tracing_to_strace(options.faults);
    // A test started in the background of a shell ignores SIGINT, which
    // its children would inherit.
    for (const SignalWhen& signal : options.signals) ::signal(signal.number, SIG_DFL);
    exec_in(scratch_, command, streams, options.identity, options.umask);
  }
  for (const int fd : {streams.in, kept_out, kept_err}) ::close(fd);
  if (options.input) {
    // A tool that does not read its input must not stop the test.
    ::signal(SIGPIPE, SIG_IGN);
    std::string_view rest = *options.input;
    while (!rest.empty()) {
      const ssize_t put = ::write(input[1], rest.data(), rest.size());
      if (put <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
    ::close(input[1]);
  }
  const std::optional<int> ended = send_signals(child, !options.faults.empty(), options.signals);
  const int status = ended                            ? exit_status_of(*ended)
                     : options.time_limit.count() > 0 ? wait_at_most(child, options.time_limit)
                                                      : wait_for(child);
  const bool console_read_back =
      options.console.empty() && !options.console_reader_gone && options.closed_descriptor != 1;
  return {status, console_read_back ? read_whole(out) : std::string(),
          options.closed_descriptor == 2
              ? std::string()
              : with_scratch_named(without_strace_notes(read_whole(err)))};
}

namespace {

// The launcher's words, the shell's, and then the tool as the shell names
// it.
std::vector<std::string> through_shell(std::vector<std::string> command) {
  std::string tool = std::move(command.back());
  command.pop_back();
  if (target().windows) {
    std::ranges::replace(tool, '/', '\\');
    command.insert(command.end(), {"cmd", "/c", "Z:" + tool});
  } else {
    command.insert(command.end(), {"sh", "-c", "\"$0\" \"$@\"", tool});
  }
  return command;
}

}  // namespace

TerminalRun ScratchTest::run_at_terminal(const std::vector<std::string>& arguments,
                                         std::chrono::milliseconds pause, Starter starter) const {
  std::vector<std::string> command =
      starter == Starter::Shell ? through_shell(target().command) : target().command;
  command.insert(command.end(), arguments.begin(), arguments.end());
  const std::filesystem::path out = root_ / "stdout";
  const std::filesystem::path err = root_ / "stderr";
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  const std::string user_side = ::ptsname(terminal);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    exec_in(scratch_, command,
            {open_for_child(user_side, O_RDWR), open_for_child(out, O_WRONLY | O_CREAT | O_TRUNC),
             open_for_child(err, O_WRONLY | O_CREAT | O_TRUNC)});
  }
  const auto deadline = std::chrono::steady_clock::now() + pause;
  int status = 0;
  bool waited = true;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(child, &status, WNOHANG) == child) {
      waited = false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (waited) {
    // Enter, as a terminal sends it: the terminal's driver makes it a line
    // feed for a POSIX program.
    EXPECT_EQ(::write(terminal, "\r", 1), 1);
    status = wait_for(child);
  } else {
    status = exit_status_of(status);
  }
  ::close(terminal);
  RunResult result{status, read_whole(out), with_scratch_named(read_whole(err))};
  result.err = seen_err(result);
  return {result, waited};
}

RunResult ScratchTest::run_watched(const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& faults) const {
  std::vector<std::string> command = target().command;
  command.insert(command.end(), arguments.begin(), arguments.end());
  command = traced(command, faults);
  const std::filesystem::path out = root_ / "stdout";
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  // Held open here too, so that the terminal is there to be read from
  // before the tool has opened it and until it has ended.
  int user_end = open_for_child(::ptsname(terminal), O_RDWR | O_NOCTTY);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    leave_tracing_to_strace(faults);
    exec_in(scratch_, command,
            {open_for_child("/dev/null", O_RDONLY),
             open_for_child(out, O_WRONLY | O_CREAT | O_TRUNC), user_end});
  }
  // The terminal holds only so much until it is read, so it is read while
  // the tool runs, and to its end once the tool has ended.
  std::string seen;
  int status = -1;
  for (;;) {
    pollfd ready{terminal, POLLIN, 0};
    if (::poll(&ready, 1, 20) > 0) {
      char buffer[4096];
      const ssize_t got = ::read(terminal, buffer, sizeof buffer);
      if (got > 0) {
        seen.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      // No writer is left.
      if (got <= 0 && user_end < 0) break;
    }
    if (user_end >= 0 && ::waitpid(child, &status, WNOHANG) == child) {
      ::close(user_end);
      user_end = -1;
    } else if (user_end < 0 && ::poll(&ready, 1, 0) == 0) {
      break;
    }
  }
  status = exit_status_of(status);
  ::close(terminal);
  // The terminal ends each line feed with a carriage return of its own.
  for (std::size_t at = seen.find("\r\n"); at != std::string::npos; at = seen.find("\r\n", at)) {
    seen.erase(at, 1);
  }
  return {status, read_whole(out), with_scratch_named(seen)};
}

RunResult ScratchTest::run_script(std::initializer_list<std::string_view> lines,
                                  const RunOptions& options) const {
  write_script(lines);
  return run({"script.qbs"}, options);
}

void ScratchTest::expect_run(const RunResult& result, int status, std::string_view console_lines,
                             const std::vector<Report>& reports) {
  EXPECT_EQ(result.status, status);
  EXPECT_EQ(result.out, console(std::string(kBanner).append(console_lines)));
  expect_reports(result, reports);
}

void ScratchTest::expect_reports(const RunResult& result, const std::vector<Report>& reports) {
  std::string err;
  for (const Report& report : reports) {
    err += report.is_box && target().windows ? box_call(report.caption, report.box_text)
                                             : console("quilbor: " + report.text + "\n");
  }
  EXPECT_EQ(seen_err(result), err);
}

}  // namespace quilbor::e2e
