// What a line does to files. Every change a line makes, and every read it
// makes to decide one, goes through one Files, which the run chooses once:
// the disk itself, the disk behind a journal, a dry run's model of it, or,
// in tests, the disk with faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "io/open_kinds.h"
#include "platform/platform.h"

namespace quilbor::io {

class OpenFile;

// What holds the files behind the handles it gives: the disk itself, or a
// dry run's model. What wraps it passes its handles on as they are, so that
// a handle goes back to its keeper however many layers it went through.
class FileKeeper {
 public:
  // Lets go of a file whose handle went out of scope without a close.
  virtual void release(OpenFile& file) = 0;

 protected:
  ~FileKeeper() = default;
};

// A file a line has open, as the keeper that opened it knows it. Move-only;
// lets go of the file, unreported, when it goes out of scope.
class OpenFile {
 public:
  OpenFile() = default;
  OpenFile(FileKeeper& keeper, std::size_t slot, std::uint64_t size_when_opened)
      : keeper_(&keeper), slot_(slot), size_when_opened_(size_when_opened) {}
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  bool is_open() const { return keeper_ != nullptr; }
  // Its length when it was opened.
  std::uint64_t size_when_opened() const { return size_when_opened_; }
  // Where its keeper keeps it.
  std::size_t slot() const { return slot_; }
  // The handle no longer names the file: its keeper has closed it.
  void forget() { keeper_ = nullptr; }

 private:
  FileKeeper* keeper_ = nullptr;
  std::size_t slot_ = 0;
  std::uint64_t size_when_opened_ = 0;
};

// Where a window's bytes lie: in the file its keeper holds at `slot`, from
// `position` on.
struct WindowOrigin {
  std::size_t slot = 0;
  std::uint64_t position = 0;
};

// Bytes of a file, read through a read-only mapping of them; a dry run
// knows only where they lie.
class Window {
 public:
  Window() = default;
  Window(platform::MappedFile mapping, std::size_t length);
  Window(WindowOrigin origin, std::size_t length);
  Window(Window&& other) noexcept;
  Window& operator=(Window&& other) noexcept;
  ~Window();

  std::size_t length() const { return length_; }
  std::span<const std::byte> bytes() const { return mapping_.bytes(); }
  const WindowOrigin& origin() const { return origin_; }

 private:
  platform::MappedFile mapping_;
  WindowOrigin origin_;
  std::size_t length_ = 0;
};

enum class Links {
  // A link is looked at as what it names.
  Followed,
  // A link is looked at as itself.
  AsThemselves,
};

class Files {
 public:
  virtual ~Files() = default;

  // Opens `path` (in the system's own form) in the way of `kind`; on
  // failure gives a closed file and sets `error`.
  OpenFile open(const std::string& path, FileAccessKind kind, std::error_code& error) {
    return open_by_rule(path, rule_of(kind), error);
  }

  // As platform::read, platform::write and platform::copy.
  virtual platform::IoResult read(OpenFile& file, std::uint64_t position,
                                  std::span<std::byte> into) = 0;
  virtual platform::IoResult write(OpenFile& file, std::uint64_t position,
                                   std::span<const std::byte> from) = 0;
  virtual platform::IoResult copy(OpenFile& from, std::uint64_t from_position, OpenFile& to,
                                  std::uint64_t to_position, std::size_t count) = 0;

  // Moves `pass.size()` bytes of `file` from `from` to `to`, as through the
  // buffer `pass`, and the two ranges may overlap: reads them through
  // `reader`, the same file open to read, then writes them. The source lies
  // within the file.
  virtual platform::IoResult move(OpenFile& reader, OpenFile& file, std::uint64_t from,
                                  std::uint64_t to, std::span<std::byte> pass) = 0;

  // Adds each of `sums.size()` bytes of `addends` from `addends_position`
  // to the byte of `file` at the same place from `position`, modulo 256:
  // reads the file's bytes through `reader`, the same file open to read,
  // into `sums`, and the others into `addend_bytes`, then writes the sums.
  // Both ranges lie within their files.
  virtual platform::IoResult add_bytes(OpenFile& reader, OpenFile& file, std::uint64_t position,
                                       OpenFile& addends, std::uint64_t addends_position,
                                       std::span<std::byte> sums,
                                       std::span<std::byte> addend_bytes) = 0;

  // Sets the file's length: bytes past the old end read as zeros.
  virtual std::error_code resize(OpenFile& file, std::uint64_t length) = 0;

  // As platform::zero_range and platform::next_data.
  virtual std::error_code zero_range(OpenFile& file, std::uint64_t position,
                                     std::uint64_t length) = 0;
  virtual platform::Extent next_data(OpenFile& file, std::uint64_t position, std::uint64_t end,
                                     std::error_code& error) = 0;

  // Closes the file and says whether the system kept everything written to
  // it.
  virtual std::error_code close(OpenFile& file) = 0;

  // Makes one folder; one that exists already gives std::errc::file_exists.
  virtual std::error_code make_folder(const std::string& path) = 0;

  // What `path` names, none where nothing is there; on failure sets
  // `error`.
  virtual std::optional<platform::FileKind> kind_at(const std::string& path, Links links,
                                                    std::error_code& error) = 0;

  // Removes the file `path` names, a link as itself, or the empty folder.
  virtual std::error_code remove_file(const std::string& path) = 0;
  virtual std::error_code remove_folder(const std::string& path) = 0;

  // Whether `path` names the open file, under this or any other name.
  virtual bool is_same_file(const std::string& path, const OpenFile& file) = 0;

  // Maps `length` bytes of `file` from `position` on, which must lie within
  // it; on failure sets `error`.
  virtual Window map_window(const OpenFile& file, std::uint64_t position, std::size_t length,
                            std::error_code& error) = 0;

  // Writes the window's bytes into `file` at `position`.
  virtual platform::IoResult write_window(OpenFile& file, std::uint64_t position,
                                          const Window& window) = 0;

  // The SHA-256 of `length` bytes of `file` from `position` on, which lie
  // within it; none where they cannot be known without moving data, as the
  // bytes of a dry run that an earlier line changes, which the dry run
  // notes itself. On failure sets `error`.
  virtual std::optional<platform::Sha256Digest> digest(OpenFile& file, std::uint64_t position,
                                                       std::uint64_t length,
                                                       std::error_code& error) = 0;

 protected:
  virtual OpenFile open_by_rule(const std::string& path, platform::OpenRule rule,
                                std::error_code& error) = 0;
};

// What a Files says of a failure it has reported itself, such as a journal
// that could not hold what puts a change back: the line says no more of it.
// Its errors compare equal to Reported::failure.
enum class Reported { failure = 1 };
std::error_condition make_error_condition(Reported reported);

// Reads `into.size()` bytes at `position`, fewer only where the file ends
// first.
platform::IoResult read_fully(Files& files, OpenFile& file, std::uint64_t position,
                              std::span<std::byte> into);

// Reads exactly `into.size()` bytes at `position`; a file that ends first
// is an I/O error, as a file cut while it is read.
std::error_code read_exactly(Files& files, OpenFile& file, std::uint64_t position,
                             std::span<std::byte> into);

// Writes all of `from` at `position`; a write that takes less is an I/O
// error.
std::error_code write_exactly(Files& files, OpenFile& file, std::uint64_t position,
                              std::span<const std::byte> from);

// A move as every Files but a journal's makes it: a read, then a write.
platform::IoResult move_through(Files& files, OpenFile& reader, OpenFile& file, std::uint64_t from,
                                std::uint64_t to, std::span<std::byte> pass);

// An addition as every Files but a dry run's makes it: two reads, then a
// write.
platform::IoResult add_bytes_through(Files& files, OpenFile& reader, OpenFile& file,
                                     std::uint64_t position, OpenFile& addends,
                                     std::uint64_t addends_position, std::span<std::byte> sums,
                                     std::span<std::byte> addend_bytes);

// Adds each of `addends` to the byte of `bytes` at the same place, modulo
// 256.
void add_into(std::span<std::byte> bytes, std::span<const std::byte> addends);

// A path from a script, written with backslashes on Windows, as this system
// takes it.
std::string native_path(std::string_view script_path);

// The error of an open that found a FIFO or socket where a file or device
// belongs.
std::error_code not_a_regular_file();

}  // namespace quilbor::io

template <>
struct std::is_error_condition_enum<quilbor::io::Reported> : std::true_type {};
