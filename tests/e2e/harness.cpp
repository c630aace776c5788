#include "harness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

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

// Runs `command` in `folder` with stdin from `input`, stdout and stderr into
// files.
[[noreturn]] void exec_in(const std::filesystem::path& folder,
                          const std::vector<std::string>& command, const char* input,
                          const std::filesystem::path& out, const std::filesystem::path& err) {
  const int in_fd = ::open(input, O_RDWR);
  const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 ||
      ::dup2(err_fd, 2) < 0 || ::chdir(folder.c_str()) != 0) {
    ::_exit(127);
  }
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

}  // namespace

const TargetPlatform& target() {
  static const TargetPlatform platform = [] {
    TargetPlatform p{words_of(std::getenv("QUILBOR_LAUNCHER")), false, 255, true, true};
    const char* binary = std::getenv("QUILBOR_BINARY");
    p.command.push_back(binary != nullptr ? binary : QUILBOR_DEFAULT_BINARY);
    return p;
  }();
  return platform;
}

Report box(std::size_t line, std::string_view caption, std::string_view text) {
  std::string report = "line " + std::to_string(line) + ": ";
  report.append(caption).append(": ").append(text);
  return {report, true};
}

Report diagnostic(std::size_t line, std::string_view what, std::string_view why) {
  std::string report = "line " + std::to_string(line) + ": ";
  report.append(what).append(": ").append(why);
  return {report, false};
}

Report script_diagnostic(std::string_view script, std::string_view why) {
  std::string report(script);
  report.append(": ").append(why);
  return {report, false};
}

std::string reason(std::errc error) { return std::make_error_code(error).message(); }

std::string console(std::string_view catalogue_lines) {
  if (!target().text_mode_console) return std::string(catalogue_lines);
  std::string bytes;
  for (char c : catalogue_lines) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  return bytes;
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

ScratchTest::ScratchTest() {
  std::string templ = (std::filesystem::temp_directory_path() / "quilbor-e2e-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = templ;
  scratch_ = root_ / "work";
  std::filesystem::create_directory(scratch_);
}

ScratchTest::~ScratchTest() {
  std::error_code ignored;
  // Files the tool made read-only must not keep the folder from going.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path ScratchTest::path(std::string_view name) const { return scratch_ / name; }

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

void ScratchTest::write_script(std::initializer_list<std::string_view> lines) const {
  std::string script;
  for (std::string_view line : lines) script.append(line).append("\r\n");
  write_file("script.qbs", script);
}

RunResult ScratchTest::run(const std::vector<std::string>& arguments,
                           const std::filesystem::path& console) const {
  std::vector<std::string> command = target().command;
  command.insert(command.end(), arguments.begin(), arguments.end());
  const std::filesystem::path out = console.empty() ? root_ / "stdout" : console;
  const std::filesystem::path err = root_ / "stderr";
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) exec_in(scratch_, command, "/dev/null", out, err);
  const int status = wait_for(child);
  return {status, console.empty() ? read_whole(out) : std::string(), read_whole(err)};
}

TerminalRun ScratchTest::run_at_terminal(const std::vector<std::string>& arguments,
                                         std::chrono::milliseconds pause) const {
  std::vector<std::string> command = target().command;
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
    exec_in(scratch_, command, user_side.c_str(), out, err);
  }
  std::this_thread::sleep_for(pause);
  int status = 0;
  const bool waited = ::waitpid(child, &status, WNOHANG) == 0;
  if (waited) {
    EXPECT_EQ(::write(terminal, "\n", 1), 1);
    status = wait_for(child);
  } else {
    status = exit_status_of(status);
  }
  ::close(terminal);
  return {{status, read_whole(out), read_whole(err)}, waited};
}

RunResult ScratchTest::run_script(std::initializer_list<std::string_view> lines) const {
  write_script(lines);
  return run({"script.qbs"});
}

void ScratchTest::expect_run(const RunResult& result, int status, std::string_view console_lines,
                             const std::vector<Report>& reports) {
  EXPECT_EQ(result.status, status);
  EXPECT_EQ(result.out, console(std::string(kBanner).append(console_lines)));
  std::string err;
  for (const Report& report : reports) {
    if (!report.is_box || target().boxes_on_stderr) err.append("quilbor: " + report.text + "\n");
  }
  EXPECT_EQ(result.err, err);
}

}  // namespace quilbor::e2e
