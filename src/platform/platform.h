// The operating system as the rest of Quilbor sees it: files opened with an
// access, a sharing and a creation rule, 64-bit sizes and positions, whole
// reads and writes, and the message box. Each system has one implementation
// of it, chosen at build time (linux/ or windows/); nothing here is virtual.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quilbor::platform {

// What this handle may do with the file.
enum class Access { Read, Write };

// What other handles may do with the file while this one is open. A later
// open fails when this handle's sharing does not allow the access it asks
// for, or when its own sharing does not allow this handle's access.
enum class Share { Read, ReadWrite };

enum class Creation {
  // File exists: opened as it is. File missing: the open fails.
  OpenExisting,
  // File exists: opened as it is, never truncated. File missing: created
  // empty.
  OpenAlways,
  // File exists: the open fails with std::errc::file_exists. File missing:
  // created empty; an open that fails after making it takes it away again.
  CreateNew,
};

enum class Attributes {
  // File exists: its attributes stay as they are.
  Keep,
  // File exists: made writable for its owner if it was read-only, even
  // when the open then fails; nothing else about it changes. File missing:
  // nothing to change.
  Reset,
};

// What besides a regular file the open takes.
enum class Streams {
  // Devices are opened as files are. A FIFO or socket is refused with
  // not_a_regular_file(), at once: the open never waits for its other end.
  Refuse,
  // Anything that can be read from start to end: a FIFO waits for its
  // writer.
  Accept,
};

// Who may read and write a file that the open makes, on a system that
// keeps permissions; on Windows the folder's own rules hold.
enum class Readers {
  // Whoever the process's umask lets.
  AsUmaskLets,
  // Its owner alone, whatever the umask, which may leave even the owner
  // out.
  Owner,
};

struct OpenRule {
  Access access;
  Share share;
  Creation creation;
  Attributes attributes;
  Streams streams = Streams::Refuse;
  Readers readers = Readers::AsUmaskLets;
};

// Windows' rule of sharing, which Quilbor keeps on every system: whether a
// file held open by one handle may be opened by another as `rule` asks.
inline bool may_share(Access held_access, Share held_share, OpenRule rule) {
  const auto allows = [](Share share, Access access) {
    return access == Access::Read || share == Share::ReadWrite;
  };
  return allows(held_share, rule.access) && allows(rule.share, held_access);
}

// Whether every byte of the text is ASCII: text that reads the same in
// UTF-8 and in every code page.
inline bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A letter of A to Z as its lower case; any other byte as it is.
inline char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

enum class FileKind { Regular, Directory, Stream, CharacterDevice, BlockDevice, Link };

// Which file a path names: the same under every name of one file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  // When the file was made, where the system keeps it apart from its
  // number: a file made later in the place of another may be given its
  // number, never its birth.
  std::uint64_t birth = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// What a look at a path shows, without opening it.
struct PathStatus {
  // Why the path names nothing that can be looked at; the rest then means
  // nothing.
  std::error_code error;
  FileKind kind = FileKind::Regular;
  std::uint64_t size = 0;
  FileIdentity identity;
  // The permission bits, or the attributes on Windows: what set_mode() puts
  // back.
  std::uint32_t mode = 0;
  // Lacks its owner's write permission, or has the read-only attribute.
  bool read_only = false;
  // This process may make it writable.
  bool owned = false;
  // When its bytes, length, mode or entries last changed, in the system's own
  // unit: a file that shows the same identity and time has not changed since.
  std::uint64_t change_time = 0;
  // When its bytes were last written, in the system's own unit: what
  // set_modification_time() puts back.
  std::uint64_t modification_time = 0;
  // How many names the file has: more than one where hard links share it.
  std::uint32_t names = 1;
};

// What a mode of PathStatus holds on this system.
enum class Modes { PosixPermissions, WindowsAttributes };

#ifdef _WIN32
using NativeHandle = void*;
// Windows' INVALID_HANDLE_VALUE.
inline const NativeHandle kNoHandle = reinterpret_cast<NativeHandle>(-1);
inline constexpr Modes kModes = Modes::WindowsAttributes;
#else
using NativeHandle = int;
inline constexpr NativeHandle kNoHandle = -1;
inline constexpr Modes kModes = Modes::PosixPermissions;
#endif

// An open file. Move-only; closes itself when it goes out of scope.
class File {
 public:
  File() = default;
  File(NativeHandle handle, std::uint64_t size_when_opened)
      : handle_(handle), size_when_opened_(size_when_opened) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const;
  NativeHandle native() const { return handle_; }
  // The file's length in bytes when it was opened.
  std::uint64_t size_when_opened() const { return size_when_opened_; }
  // Gives the handle up without closing it.
  NativeHandle release();

 private:
  NativeHandle handle_ = kNoHandle;
  std::uint64_t size_when_opened_ = 0;
};

// A range of a file mapped read-only. Move-only; unmaps itself when it goes
// out of scope.
class MappedFile {
 public:
  MappedFile() = default;
  // `mapping` is what the system mapped, from a boundary it accepts; the
  // range asked for is `size` bytes from `skipped` bytes into it.
  MappedFile(const std::byte* mapping, std::size_t skipped, std::size_t size)
      : mapping_(mapping), skipped_(skipped), size_(size) {}
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const std::byte> bytes() const {
    return mapping_ == nullptr ? std::span<const std::byte>()
                               : std::span(mapping_ + skipped_, size_);
  }

 private:
  void unmap();

  const std::byte* mapping_ = nullptr;
  std::size_t skipped_ = 0;
  std::size_t size_ = 0;
};

struct IoResult {
  std::size_t bytes = 0;
  std::error_code error;
};

// Makes the process safe to run: the standard streams are open (on the
// null device where the caller closed them), so that no file Quilbor opens
// can take their place and receive console text; and a console that went
// away is an error to report, not a signal that ends the run part-way.
void prepare_process();

// From this call on, a request to stop the process no longer ends it at
// once: SIGINT, SIGTERM and SIGHUP on POSIX; Ctrl-C, Ctrl-Break and the
// console window closing on Windows. The first is kept, for the run to
// stop at its next safe point; any later one ends the process at once, as
// it would have ended without this call.
void catch_stop_signals();

// The first request to stop that came, as the error that stops the run
// ("stopped by SIGINT"), whose value is the signal's number: on Windows,
// that of SIGINT for Ctrl-C, of SIGBREAK for Ctrl-Break and of SIGHUP for
// the window closing. Nothing, where none came. Cheap enough to ask between
// any two writes.
std::error_code stop_requested();

// The number of the first request to stop that came, 0 where none did, and
// the words a diagnostic tells it in: each system's own, for
// stop_requested().
int first_stop_request();
std::string stop_request_words(int number);

// The error of an open that found a FIFO or socket where a file or device
// belongs.
std::error_code not_a_regular_file();

// The error of a digest where the system's library for it cannot be had.
std::error_code sha256_missing();
// What that error says: the library by the name the system loads it by, and
// where it comes from.
extern const char kSha256Missing[];

using Sha256Digest = std::array<std::byte, 32>;

// The SHA-256 of bytes given a piece at a time, by the system's own library:
// OpenSSL's libcrypto on Linux, CNG on Windows. The library is loaded when a
// digest is first made, so that a run that checks nothing never loads it.
// Move-only; lets go of what it holds when it goes out of scope.
class Sha256 {
 public:
  // Where the library cannot be had, error() says why.
  Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();

  std::error_code error() const { return error_; }
  void update(std::span<const std::byte> bytes);
  // The digest of everything given; the hash takes no more.
  Sha256Digest finish();

 private:
  void release();

  void* state_ = nullptr;
  std::error_code error_;
};

// Opens `path` by `rule`; on failure gives a closed File and sets `error`.
// Directories are not files: opening one fails.
File open(const std::string& path, OpenRule rule, std::error_code& error);

PathStatus status(const std::string& path);

// As status(), but a link is shown as a link (FileKind::Link), not as what
// it names.
PathStatus link_status(const std::string& path);

// What the link at `path` names, as it was written.
std::string read_link(const std::string& path, std::error_code& error);

// What status() shows of the file, for an open file.
PathStatus status_of(const File& file);

// Why this process may not open the file at `path` for `access`, letting
// others do what `share` allows, as it is and as other handles hold it, in
// the words an open would give; nothing when it may.
std::error_code why_cannot_open(const std::string& path, Access access, Share share);

// Why this process may not make files and folders in the folder at `path`;
// nothing when it may.
std::error_code why_cannot_make_in(const std::string& folder);

// What a file or folder this process makes lets it do later, by the mode the
// system gives it: on POSIX, the mode Quilbor makes it with less the
// process's umask.
struct MadeAccess {
  // Lacks its owner's write permission.
  bool read_only = false;
  bool readable = true;
  bool writable = true;
  // A folder in which names can be looked up.
  bool searchable = true;
};
MadeAccess made_access(FileKind kind);

// Which file an open file is.
FileIdentity identity_of(const File& file);

// Holds the file for this handle, until it is closed: a lock of the same
// file through any other handle, in this process or another, fails with
// std::errc::device_or_resource_busy meanwhile. The lock keeps only other
// locks out, never reads or writes.
std::error_code lock(File& file);

// Gives the file the mode or attributes that status() showed, and makes the
// change last through a loss of power.
std::error_code set_mode(const std::string& path, std::uint32_t mode);

// Gives the open file the time of its last write that status() showed.
std::error_code set_modification_time(File& file, std::uint64_t time);

// Makes what was written to the file last through a loss of power.
std::error_code sync_data(File& file);

// Makes the folder's list of files last through a loss of power: files made
// in it and taken out of it.
std::error_code sync_folder(const std::string& path);

// Removes the file, read-only or not, on every system.
std::error_code remove_file(const std::string& path);

// Removes an empty folder.
std::error_code remove_folder(const std::string& path);

// Gives the file or folder at `from` the name `to`, in the same folder,
// where nothing has that name: std::errc::file_exists where something has.
std::error_code rename_new(const std::string& from, const std::string& to);

// The names in the folder at `path`, but "." and "..", in the order the
// system gives them; on failure sets `error`.
std::vector<std::string> folder_entries(const std::string& path, std::error_code& error);

// Whether the folder at `path` holds nothing; a folder that cannot be read
// is not known to be empty.
bool is_empty_folder(const std::string& path);

// The path from the root, for a path from the current folder, in the form
// the system resolves: on Windows "." and ".." are resolved by their names
// alone, as Windows does before it looks at a folder; on POSIX they stay,
// since the system resolves them folder by folder.
std::string absolute_path(const std::string& path, std::error_code& error);

// The current folder, from the root, as the system names it, with no "."
// after it.
std::string current_folder(std::error_code& error);

// The path from the root of the file or folder that `path` names, with its
// links resolved: the name under which the system finds it without a detour.
std::string canonical_path(const std::string& path, std::error_code& error);

// An absolute path as its root ("/", "C:\", "\\server\share\") and the
// rest, whose names are parted by separators.
struct RootedPath {
  std::string root;
  std::string rest;
};
RootedPath split_root(const std::string& absolute);

bool is_separator(char c);
// The separator this system writes between names.
extern const char kSeparator;

// Standard input, as a file of its own that can be closed: read it with
// read_on().
File open_standard_input(std::error_code& error);

// Closes the file and says whether the system kept everything written to it.
std::error_code close(File& file);

// Sets the file's length: bytes past the old end read as zeros.
std::error_code resize(File& file, std::uint64_t length);

// Makes `length` bytes from `position` read as zeros, lengthening a file
// that ends before them; where the system keeps zeros as a hole, they take
// no room.
std::error_code zero_range(File& file, std::uint64_t position, std::uint64_t length);

// Writes `length` zeros from `position`: zero_range where the system makes
// no hole.
std::error_code write_zeros(File& file, std::uint64_t position, std::uint64_t length);

// The first bytes at or after `position`, and before `end`, that the file
// holds as data rather than as a hole; an empty extent at `end` when there
// are none. A system that keeps no holes has data everywhere.
struct Extent {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};
Extent next_data(File& file, std::uint64_t position, std::uint64_t end, std::error_code& error);

// Whether `path` names the open file, under this or any other name.
bool is_same_file(const std::string& path, const File& file);

// Reads and writes name their position, counted from the file's start; a
// position past the end is accepted, and a write there lengthens the file.

// One read: fewer bytes than asked, or none at the end of the file, are no
// error.
IoResult read(File& file, std::uint64_t position, std::span<std::byte> into);

// One read from where the last one ended, for files read once from start
// to end, which may be pipes without positions: fewer bytes than asked are
// no error, and none means the end.
IoResult read_on(File& file, std::span<std::byte> into);

// Writes all of `from`, unless an error stops it; `bytes` then says how
// much went out first.
IoResult write(File& file, std::uint64_t position, std::span<const std::byte> from);

// Copies up to `count` bytes inside the system, with no buffer of ours.
// Gives std::errc::operation_not_supported, with nothing copied, when the
// system cannot copy between these two files: read and write instead.
IoResult copy(File& from, std::uint64_t from_position, File& to, std::uint64_t to_position,
              std::size_t count);

// Maps `length` bytes of an open file from `position` on, for reading; the
// range must lie within the file. An empty range maps nothing and needs no
// call.
MappedFile map_read_only(const File& file, std::uint64_t position, std::size_t length,
                         std::error_code& error);

// Makes one folder; one that exists already gives std::errc::file_exists.
std::error_code create_directory(const std::string& path);

// A path from a script, written with backslashes on Windows, as this system
// takes it.
std::string native_path(std::string_view script_path);

struct SplitPath {
  std::string folder;
  std::string name;
};

// A path in the system's form as its folder and its name: "a/b" gives "a"
// and "b", and "b" gives "." and "b".
SplitPath split_path(const std::string& path);

// A name as the system compares names: Windows takes letters in either case
// as equal.
std::string name_key(std::string_view name);

// What an open of a path says when one of its folders is a file.
std::error_code folder_is_a_file();

// What an open that may make a file says of a path that ends in a
// separator, where no folder is: such a path names a folder.
std::error_code file_made_as_folder();

// Names, and all text that Quilbor writes, take one form inside it: UTF-8 on
// Windows, whose calls are given UTF-16 made from it; bytes as they are
// elsewhere, where the system takes names as bytes.

// The words of the command line, in that form.
std::vector<std::string> command_line_words(int argc, char** argv);

// Text in the system's code page, such as a script without a UTF-8 byte
// order mark or the names of an older journal, in that form.
void to_names_form(std::string& text);

// What text written to a file or a pipe holds: names as the script wrote
// them. A console is given every name as it is, in either form.
enum class TextForm {
  // The system's code page, in which scripts without a byte order mark
  // are written; a letter it lacks is written as '?'.
  SystemCodePage,
  // UTF-8, in which a script with the mark is written.
  Utf8,
};

// Writes `text` to `stream`: to a console as UTF-16 on Windows, which shows
// every name under every locale; to a file or a pipe in `form`.
void write_text(std::FILE* stream, std::string_view text, TextForm form);

// A modal window with one OK button, on a system that shows messages so:
// the run goes on when the user has closed it. Says whether it showed one.
// `text` is a message of Quilbor's own, `caption` a name from a script;
// Windows is given both as UTF-16, which reads the same under every locale.
bool show_message_window(std::string_view text, std::string_view caption);

// Whether standard input is a terminal, where a person can press Enter.
bool input_is_terminal();

// Whether standard output, and standard error, are terminals, where a
// line can be written over.
bool output_is_terminal();
bool error_is_terminal();

// Whether the process is the only one on its console, which the system
// then closes with it: a console window made for it when it was started
// from Explorer. Never when a shell, a pipe or a file holds the console,
// nor once the window is closing.
bool is_alone_on_console();

}  // namespace quilbor::platform
