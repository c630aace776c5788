// Runs the built tool on files in a scratch folder and checks what it did.
// Where builds of the tool differ in what a user sees, TargetPlatform says
// so once; the cases are written in the catalogue's own bytes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quilbor::e2e {

struct TargetPlatform {
  // The launcher's words, then the tool.
  std::vector<std::string> command;
  // A Windows build, run under Wine: its console and stderr are text-mode
  // streams that write every LF as CR LF; its boxes are windows, seen in
  // Wine's trace of MessageBoxW on stderr, while its dry run writes their
  // text as it writes names, in the script's code: UTF-8, or the system's
  // code page, 1252 under Wine's C.UTF-8 locale, which writes Russian
  // letters as '?'; its paths are written with backslashes; and it reports
  // a file in the way of a folder as a missing path.
  bool windows;
  // What the calling shell sees of the tool's status -1.
  int no_script_status;
  // The tool can open /dev/full and /dev/null.
  bool device_files;
  // Each start is so slow (32-bit Wine under qemu) that a script is run only
  // as the case asks, not also dry, journalled and undone: a faster build of
  // the same source checks those.
  bool runs_once;
};

const TargetPlatform& target();

// Something the tool tells the user besides its console lines.
struct Report {
  // After "quilbor: ", as a line on stderr.
  std::string text;
  bool is_box;
  // What a box window shows.
  std::string caption;
  std::string box_text;
};

// The script that run_script() writes, as diagnostics name it.
inline constexpr std::string_view kScript = "script.qbs";

// A message: a box on Windows, else a line that gives `why` after its text.
Report box(std::size_t line, std::string_view caption, std::string_view text, std::string_view why,
           std::string_view script = kScript);
Report diagnostic(std::size_t line, std::string_view what, std::string_view why,
                  std::string_view script = kScript);
// About the text of a script's line rather than what the line did.
Report text_diagnostic(std::size_t line, std::string_view why, std::string_view script = kScript);
Report script_diagnostic(std::string_view script, std::string_view why);
// A report that names no script: about the command line or the console.
Report tool_diagnostic(std::string_view text);
// A command line that cannot be run, and the way to the help.
Report usage_error(std::string_view what);
// The line that ends every dry run.
Report dry_run_end();
// One of the lines before it: what the run would do to a file or folder,
// "change" or "make".
Report would(std::string_view what, std::string_view path);
// The system's words for an error, as the tool prints them.
std::string reason(std::errc error);
// Why a path from the scratch folder that names nothing cannot be opened:
// the system's words, and the folder where the path was looked for.
std::string not_found();
// A path written with '/', as the target names it.
std::string native(std::string_view path);

// UTF-8 text as the target writes it to a file or a pipe in the system's
// code page, as a run without a script's UTF-8 mark does: as it is on
// Linux, whose names are bytes; under Wine in code page 1252, whose lack of
// Cyrillic and Greek letters shows as '?'.
std::string in_system_code_page(std::string_view utf8);

// The console bytes of catalogue lines, as the target prints them.
std::string console(std::string_view catalogue_lines);
inline constexpr std::string_view kBanner = "Quilbor\n  Usage - Quilbor <Script>\n";

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

// What a run wrote on stderr, less Wine's trace of what is not a box.
std::string seen_err(const RunResult& result);

// A user and group of the system, by number.
struct Identity {
  unsigned user;
  unsigned group;
};

// Nobody, whom permissions bind as they bind any ordinary user.
inline constexpr Identity kOrdinaryUser{65534, 65534};

// Whether the tool can be started as another user here: only a test run as
// root can.
bool can_run_as(Identity who);

// A signal for the tool, sent once `when` holds while it runs; `when` is
// asked every millisecond or so.
struct SignalWhen {
  int number;
  std::function<bool()> when;
};

// How the tool is started, where it differs from a plain run with stdin
// from /dev/null and its console read back.
struct RunOptions {
  // stdout goes into this file and is not read back.
  std::filesystem::path console = {};
  // stdin is a pipe that carries these bytes.
  std::optional<std::string> input = std::nullopt;
  // The tool starts with this descriptor (1 or 2) closed.
  int closed_descriptor = -1;
  // stdout is a pipe whose reader has gone.
  bool console_reader_gone = false;
  // The tool is killed once it has run this long: its status is then 137.
  std::chrono::milliseconds time_limit{0};
  // strace's words for the faults to inject into the tool's system calls,
  // such as {"-e", "inject=close:error=EIO"}; only a Linux build is traced.
  std::vector<std::string> faults = {};
  // The run meets a fault that no look at the files foresees, such as a
  // full disk: no dry run can say what it prints.
  bool unforeseeable = false;
  // Signals sent to the tool itself (not to strace), one after another,
  // each once its condition holds; a Linux build only. The tool starts with
  // the default action for each signal, whatever the test's.
  std::vector<SignalWhen> signals = {};
  // The tool, and the undo of its journalled run, run as this user and
  // group rather than as the test's, so that permissions bind them as they
  // bind an ordinary user; only a test run as root can start them so.
  std::optional<Identity> identity = std::nullopt;
  // The tool, and the undo of its journalled run, start with this umask
  // rather than the test's.
  std::optional<unsigned> umask = std::nullopt;
};

struct TerminalRun {
  RunResult result;
  // Still running, `pause` after it started, until Enter was typed.
  bool waited_for_enter;
};

// Who starts the tool at a terminal.
enum class Starter {
  // The terminal's own program: under Wine, a Windows program started so
  // is alone on a console of its own, as one that Explorer starts.
  Terminal,
  // The system's shell (cmd.exe on Windows, sh elsewhere), which shares its
  // console with what it starts.
  Shell,
};

// strace's words that keep the tool from loading OpenSSL's libcrypto, as on
// a system without it: its opens by the path the loader finds it at fail.
std::vector<std::string> without_libcrypto();
// What the tool says then.
inline constexpr std::string_view kLibcryptoMissing =
    "libcrypto.so.3, OpenSSL's library for SHA-256, cannot be loaded; on Debian the package "
    "libssl3 brings it";

// Repeatable bytes that differ from their neighbours and from other seeds.
std::string pattern(std::size_t size, unsigned seed);

// The SHA-256 of the bytes as sha256sum writes it.
std::string sha256(std::string_view bytes);

class ScratchTest : public ::testing::Test {
 protected:
  ScratchTest();
  ~ScratchTest() override;

  // An empty scratch folder in place of the one the case has used, for cases
  // that run one after another in one test.
  void start_afresh();
  // Gives the scratch folder, and the folder around it that holds the
  // journal, to `who`, so that a tool run as `who` reaches them; false where
  // a folder above them is closed to other users.
  bool lend_to(Identity who) const;

  std::filesystem::path path(std::string_view name) const;
  // Where `name`, from the scratch folder, leads from the root, with its
  // links resolved, as the tool writes such a path.
  std::string resolved_path(std::string_view name) const;
  void write_file(std::string_view name, std::string_view bytes) const;
  std::string read_file(std::string_view name) const;
  // `length` bytes at `position`, for files too large to read whole.
  std::string read_range(std::string_view name, std::uint64_t position, std::size_t length) const;
  // Writes `bytes` at `position` of a file that is otherwise a hole.
  void write_sparse(std::string_view name, std::uint64_t length, std::uint64_t position,
                    std::string_view bytes) const;
  void make_read_only(std::string_view name) const;
  unsigned mode_of(std::string_view name) const;
  // Each line ends in CR LF.
  void write_script(std::initializer_list<std::string_view> lines) const;

  // A run of a script, on its own, is checked against a dry run of it,
  // which must print what it prints and change no file.
  RunResult run(const std::vector<std::string>& arguments, const RunOptions& options = {}) const;
  // Runs the tool with a terminal as its stdin, and types Enter when it is
  // still running after `pause`.
  TerminalRun run_at_terminal(const std::vector<std::string>& arguments,
                              std::chrono::milliseconds pause,
                              Starter starter = Starter::Terminal) const;
  // Runs the tool with a terminal as its stderr, as a user who watches it
  // sees the run, with `faults` as RunOptions has them; `err` is what the
  // terminal received, its line ends as the tool wrote them.
  RunResult run_watched(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& faults = {}) const;
  // Writes the lines as "script.qbs" and runs it.
  RunResult run_script(std::initializer_list<std::string_view> lines,
                       const RunOptions& options = {}) const;

  // The status, the whole console after the banner, and stderr.
  static void expect_run(const RunResult& result, int status, std::string_view console_lines,
                         const std::vector<Report>& reports = {});
  // stderr alone, for runs whose console is not read back.
  static void expect_reports(const RunResult& result, const std::vector<Report>& reports);

 private:
  // The tool's run, started again where Wine could not start it.
  RunResult execute(const std::vector<std::string>& arguments, const RunOptions& options) const;
  // One start of the tool.
  RunResult start(const std::vector<std::string>& arguments, const RunOptions& options) const;
  // `err` with the scratch folder, where the tool names it as the folder
  // that paths are relative to, named as not_found() names it.
  std::string with_scratch_named(std::string err) const;
  // The scratch folder, in a folder of its own that also holds the journal
  // and what each start wrote on its console.
  void make_folders();
  void remove_folders() const;

  std::filesystem::path root_;
  std::filesystem::path scratch_;
  mutable int starts_ = 0;
};

}  // namespace quilbor::e2e
