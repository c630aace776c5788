#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace quilbor::platform {
namespace {

// Linux moves at most this much in one read, write or copy call.
constexpr std::size_t kLargestTransfer = 0x7ffff000;

std::error_code last_error() { return {errno, std::system_category()}; }

// POSIX lets any number of handles write one file. The tool's own handles
// follow the share rules of Windows instead, so that a line whose container
// and external file are one file (under any name) behaves the same on both
// systems. The table holds every file the process has open.
struct OpenHandle {
  int fd;
  dev_t device;
  ino_t inode;
  Access access;
  Share share;
};

std::vector<OpenHandle>& open_handles() {
  static std::vector<OpenHandle> handles;
  return handles;
}

bool conflicts_with_open_handle(const struct stat& file, OpenRule rule) {
  return std::ranges::any_of(open_handles(), [&](const OpenHandle& held) {
    return held.device == file.st_dev && held.inode == file.st_ino &&
           !may_share(held.access, held.share, rule);
  });
}

void forget_handle(int fd) {
  std::erase_if(open_handles(), [fd](const OpenHandle& held) { return held.fd == fd; });
}

int open_flags(OpenRule rule) {
  int flags = O_CLOEXEC | (rule.access == Access::Read ? O_RDONLY : O_WRONLY);
  if (rule.creation != Creation::OpenExisting) flags |= O_CREAT;
  if (rule.creation == Creation::CreateNew) flags |= O_EXCL;
  // Opening a FIFO waits for its other end, unless the open does not block;
  // regular files and block devices do not look at the flag.
  if (rule.streams == Streams::Refuse) flags |= O_NONBLOCK;
  return flags;
}

bool is_stream(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode); }

// A FIFO without a reader, and a socket, refuse a write-only open that does
// not block with ENXIO; what the path is tells the user more.
std::error_code open_error(const std::string& path) {
  const std::error_code error = last_error();
  struct stat status;
  if (error.value() == ENXIO && ::stat(path.c_str(), &status) == 0 && is_stream(status.st_mode)) {
    return not_a_regular_file();
  }
  return error;
}

// A character device, a terminal say, would answer a write it cannot take
// at once with EAGAIN: it is written as a blocking file.
void make_blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

bool lacks_owner_write(const struct stat& status) { return (status.st_mode & S_IWUSR) == 0; }

int open_retrying(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The open itself shows whether the file is read-only, so the common case
// costs no extra call: a refused open is retried once the file is writable.
int open_resetting_attributes(const std::string& path, int flags) {
  const int fd = open_retrying(path, flags);
  if (fd >= 0 || errno != EACCES) return fd;
  struct stat status;
  if (::stat(path.c_str(), &status) != 0 || !lacks_owner_write(status)) {
    errno = EACCES;
    return -1;
  }
  ::chmod(path.c_str(), (status.st_mode & 07777) | S_IWUSR);
  return open_retrying(path, flags);
}

bool is_refused_copy(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == EBADF;
}

// A block device's node says it is 0 bytes long; the device knows its own
// length. A driver that does not answer the question is measured by a seek
// to its end.
std::uint64_t device_length(int fd) {
  std::uint64_t length = 0;
  if (::ioctl(fd, BLKGETSIZE64, &length) == 0) return length;
  const off_t end = ::lseek(fd, 0, SEEK_END);
  return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

std::uint64_t length_of(int fd, const struct stat& status) {
  return S_ISBLK(status.st_mode) ? device_length(fd) : static_cast<std::uint64_t>(status.st_size);
}

bool is_open_descriptor(int fd) { return ::fcntl(fd, F_GETFD) >= 0 || errno != EBADF; }

constexpr std::array kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// The stop signals that the process caught: a signal it was started
// ignoring, as nohup starts it ignoring SIGHUP, stays ignored. Set before
// the handler can run.
sigset_t caught_stop_signals;

// The number of the first stop signal, or 0; written only by the handler.
volatile std::sig_atomic_t first_stop_signal = 0;

void on_stop_signal(int number) {
  if (first_stop_signal == 0) first_stop_signal = number;
  struct sigaction fallen_back {};
  fallen_back.sa_handler = SIG_DFL;
  for (const int stop : kStopSignals) {
    if (::sigismember(&caught_stop_signals, stop) == 1) ::sigaction(stop, &fallen_back, nullptr);
  }
}

}  // namespace

void prepare_process() {
  // The lowest free descriptor is the one that each open takes.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (!is_open_descriptor(fd)) ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  }
  ::signal(SIGPIPE, SIG_IGN);
}

void catch_stop_signals() {
  struct sigaction caught {};
  caught.sa_handler = on_stop_signal;
  // Calls restart, so that the console's streams never see an interrupted
  // write. Each stop signal waits while the handler runs, so that a second
  // one meets the default action it put back, whichever comes first.
  caught.sa_flags = SA_RESTART;
  ::sigemptyset(&caught.sa_mask);
  ::sigemptyset(&caught_stop_signals);
  for (const int stop : kStopSignals) {
    ::sigaddset(&caught.sa_mask, stop);
    struct sigaction before {};
    if (::sigaction(stop, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
      ::sigaddset(&caught_stop_signals, stop);
    }
  }
  for (const int stop : kStopSignals) {
    if (::sigismember(&caught_stop_signals, stop) == 1) ::sigaction(stop, &caught, nullptr);
  }
}

int first_stop_request() { return first_stop_signal; }

std::string stop_request_words(int number) {
  switch (number) {
    case SIGINT:
      return "stopped by SIGINT";
    case SIGTERM:
      return "stopped by SIGTERM";
    case SIGHUP:
      return "stopped by SIGHUP";
  }
  return "stopped by signal " + std::to_string(number);
}

File open(const std::string& path, OpenRule rule, std::error_code& error) {
  const int fd = rule.attributes == Attributes::Reset
                     ? open_resetting_attributes(path, open_flags(rule))
                     : open_retrying(path, open_flags(rule));
  if (fd < 0) {
    error = open_error(path);
    return File();
  }
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    error = last_error();
    ::close(fd);
    if (rule.creation == Creation::CreateNew) ::unlink(path.c_str());
    return File();
  }
  File file(fd, length_of(fd, status));
  if (S_ISDIR(status.st_mode)) {
    error = std::make_error_code(std::errc::is_a_directory);
    return File();
  }
  if (rule.streams == Streams::Refuse && is_stream(status.st_mode)) {
    error = not_a_regular_file();
    return File();
  }
  if (rule.streams == Streams::Refuse && S_ISCHR(status.st_mode)) make_blocking(fd);
  if (rule.attributes == Attributes::Reset && lacks_owner_write(status)) {
    ::fchmod(fd, (status.st_mode & 07777) | S_IWUSR);
  }
  if (rule.readers == Readers::Owner && rule.creation == Creation::CreateNew &&
      ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
    error = last_error();
    file = File();
    ::unlink(path.c_str());
    return File();
  }
  if (conflicts_with_open_handle(status, rule)) {
    error = std::make_error_code(std::errc::device_or_resource_busy);
    return File();
  }
  open_handles().push_back({fd, status.st_dev, status.st_ino, rule.access, rule.share});
  error.clear();
  return file;
}

namespace {

FileKind kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::Link;
  if (is_stream(mode)) return FileKind::Stream;
  if (S_ISCHR(mode)) return FileKind::CharacterDevice;
  if (S_ISBLK(mode)) return FileKind::BlockDevice;
  return FileKind::Regular;
}

std::uint64_t nanoseconds(const struct statx_timestamp& time) {
  return static_cast<std::uint64_t>(time.tv_sec) * 1000000000u + time.tv_nsec;
}

PathStatus status_from(const struct statx& found) {
  PathStatus result;
  result.kind = kind_of(found.stx_mode);
  result.size = found.stx_size;
  result.identity = {makedev(found.stx_dev_major, found.stx_dev_minor), found.stx_ino,
                     (found.stx_mask & STATX_BTIME) != 0 ? nanoseconds(found.stx_btime) : 0};
  result.mode = found.stx_mode & 07777;
  result.read_only = (found.stx_mode & S_IWUSR) == 0;
  result.owned = ::geteuid() == 0 || ::geteuid() == found.stx_uid;
  result.change_time = nanoseconds(found.stx_ctime);
  result.modification_time = nanoseconds(found.stx_mtime);
  result.names = found.stx_nlink;
  return result;
}

// statx gives what stat gives, and the file's birth where the file system
// keeps it. A block device is opened to be measured: one this process may
// not open shows no length, and no line can open it either.
PathStatus status_at(int folder, const char* path, int flags) {
  struct statx found;
  if (::statx(folder, path, flags, STATX_BASIC_STATS | STATX_BTIME, &found) != 0) {
    PathStatus result;
    result.error = last_error();
    return result;
  }
  PathStatus result = status_from(found);
  if (result.kind != FileKind::BlockDevice) return result;
  if ((flags & AT_EMPTY_PATH) != 0) {
    result.size = device_length(folder);
    return result;
  }
  const int fd = ::openat(folder, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    result.size = device_length(fd);
    ::close(fd);
  }
  return result;
}

}  // namespace

PathStatus status(const std::string& path) { return status_at(AT_FDCWD, path.c_str(), 0); }

PathStatus link_status(const std::string& path) {
  return status_at(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}

PathStatus status_of(const File& file) { return status_at(file.native(), "", AT_EMPTY_PATH); }

std::string read_link(const std::string& path, std::error_code& error) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  if (length < 0) {
    error = last_error();
    return {};
  }
  error.clear();
  target.resize(static_cast<std::size_t>(length));
  return target;
}

std::error_code why_cannot_make_in(const std::string& folder) {
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return last_error();
  return {};
}

// The open's own reason where it would fail (EPERM for an immutable file,
// say), then the handles of this process, as open() checks them.
std::error_code why_cannot_open(const std::string& path, Access access, Share share) {
  if (::faccessat(AT_FDCWD, path.c_str(), access == Access::Read ? R_OK : W_OK, AT_EACCESS) != 0) {
    return last_error();
  }
  struct stat found;
  const OpenRule rule{access, share, Creation::OpenExisting, Attributes::Keep};
  if (!open_handles().empty() && ::stat(path.c_str(), &found) == 0 &&
      conflicts_with_open_handle(found, rule)) {
    return std::make_error_code(std::errc::device_or_resource_busy);
  }
  return {};
}

MadeAccess made_access(FileKind kind) {
  // Asking for the umask sets it: it is set back at once, and the process
  // never changes it.
  static const mode_t umask_of_process = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }();
  const mode_t mode = (kind == FileKind::Directory ? 0777 : 0666) & ~umask_of_process;
  MadeAccess access;
  access.read_only = (mode & S_IWUSR) == 0;
  // Root reads, writes and looks in what it owns whatever its mode.
  if (::geteuid() == 0) return access;
  access.readable = (mode & S_IRUSR) != 0;
  access.writable = (mode & S_IWUSR) != 0;
  access.searchable = (mode & S_IXUSR) != 0;
  return access;
}

FileIdentity identity_of(const File& file) { return status_of(file).identity; }

std::error_code set_mode(const std::string& path, std::uint32_t mode) {
  const int fd = open_retrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return last_error();
  std::error_code error;
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) error = last_error();
  while (!error && ::fsync(fd) != 0) {
    if (errno != EINTR) error = last_error();
  }
  ::close(fd);
  return error;
}

std::error_code lock(File& file) {
  int result;
  do {
    result = ::flock(file.native(), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return {};
  if (errno == EWOULDBLOCK) return std::make_error_code(std::errc::device_or_resource_busy);
  return last_error();
}

std::error_code set_modification_time(File& file, std::uint64_t time) {
  constexpr std::uint64_t kSecond = 1000000000;
  const struct timespec times[2] = {
      {0, UTIME_OMIT}, {static_cast<time_t>(time / kSecond), static_cast<long>(time % kSecond)}};
  if (::futimens(file.native(), times) != 0) return last_error();
  return {};
}

std::error_code sync_data(File& file) {
  while (::fdatasync(file.native()) != 0) {
    if (errno != EINTR) return last_error();
  }
  return {};
}

std::error_code sync_folder(const std::string& path) {
  const int fd = open_retrying(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  std::error_code error;
  while (!error && ::fsync(fd) != 0) {
    if (errno != EINTR) error = last_error();
  }
  ::close(fd);
  return error;
}

std::error_code remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

std::error_code remove_folder(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return last_error();
  return {};
}

// Where the file system cannot rename without replacing, a second name and
// the first taken away do the same for a file; a folder, which cannot have
// two, is renamed once nothing shows at its new name.
std::error_code rename_new(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return last_error();
  struct stat status;
  if (::lstat(from.c_str(), &status) != 0) return last_error();
  if (!S_ISDIR(status.st_mode)) {
    if (::link(from.c_str(), to.c_str()) != 0) return last_error();
    if (::unlink(from.c_str()) != 0) return last_error();
    return {};
  }
  if (::lstat(to.c_str(), &status) == 0) return std::make_error_code(std::errc::file_exists);
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

std::vector<std::string> folder_entries(const std::string& path, std::error_code& error) {
  std::vector<std::string> names;
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) {
    error = last_error();
    return names;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  error = errno != 0 ? last_error() : std::error_code();
  ::closedir(folder);
  return names;
}

std::string absolute_path(const std::string& path, std::error_code& error) {
  error.clear();
  if (path.starts_with('/')) return path;
  std::string folder(256, '\0');
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) {
      error = last_error();
      return {};
    }
    folder.resize(2 * folder.size());
  }
  folder.resize(folder.find('\0'));
  return folder + (folder.ends_with('/') ? "" : "/") + path;
}

std::string canonical_path(const std::string& path, std::error_code& error) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    error = last_error();
    return {};
  }
  error.clear();
  std::string canonical(resolved);
  std::free(resolved);
  return canonical;
}

RootedPath split_root(const std::string& absolute) {
  if (!absolute.starts_with('/')) return {{}, absolute};
  return {"/", absolute.substr(1)};
}

bool is_separator(char c) { return c == '/'; }

const char kSeparator = '/';

File open_standard_input(std::error_code& error) {
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    error = last_error();
    return File();
  }
  error.clear();
  // How much a pipe or terminal will give is not known before it ends.
  return File(fd, 0);
}

std::error_code close(File& file) {
  const int fd = file.release();
  if (fd < 0) return {};
  forget_handle(fd);
  // Linux releases the descriptor even when close reports an error, so
  // retrying after EINTR could close a descriptor opened meanwhile.
  if (::close(fd) != 0 && errno != EINTR) return last_error();
  return {};
}

std::error_code resize(File& file, std::uint64_t length) {
  if (::ftruncate(file.native(), static_cast<off_t>(length)) != 0) return last_error();
  return {};
}

std::error_code zero_range(File& file, std::uint64_t position, std::uint64_t length) {
  if (length == 0) return {};
  struct stat found;
  if (::fstat(file.native(), &found) != 0) return last_error();
  // A device reads back what was last written to it, not what a discard
  // leaves: only a regular file gets a hole.
  if (!S_ISREG(found.st_mode) ||
      ::fallocate(file.native(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                  static_cast<off_t>(position), static_cast<off_t>(length)) != 0) {
    return write_zeros(file, position, length);
  }
  const std::uint64_t end = position + length;
  if (end > static_cast<std::uint64_t>(found.st_size)) return resize(file, end);
  return {};
}

Extent next_data(File& file, std::uint64_t position, std::uint64_t end, std::error_code& error) {
  error.clear();
  if (position >= end) return {end, end};
  const off_t data = ::lseek(file.native(), static_cast<off_t>(position), SEEK_DATA);
  if (data < 0) {
    // ENXIO: no data from here to the end of the file. Systems without holes
    // refuse the question: then all of it is data.
    if (errno == ENXIO) return {end, end};
    if (errno == EINVAL || errno == EOPNOTSUPP) return {position, end};
    error = last_error();
    return {end, end};
  }
  // A character device may answer any seek with where it stands: no answer
  // of a file's extents.
  if (static_cast<std::uint64_t>(data) < position) return {position, end};
  const auto begin = std::min(static_cast<std::uint64_t>(data), end);
  const off_t hole = ::lseek(file.native(), data, SEEK_HOLE);
  if (hole < 0) {
    error = last_error();
    return {end, end};
  }
  if (hole <= data) return {position, end};
  return {begin, std::min(static_cast<std::uint64_t>(hole), end)};
}

IoResult read(File& file, std::uint64_t position, std::span<std::byte> into) {
  const std::size_t wanted = std::min(into.size(), kLargestTransfer);
  for (;;) {
    const ssize_t got = ::pread(file.native(), into.data(), wanted, static_cast<off_t>(position));
    if (got >= 0) return {static_cast<std::size_t>(got), {}};
    if (errno != EINTR) return {0, last_error()};
  }
}

IoResult read_on(File& file, std::span<std::byte> into) {
  const std::size_t wanted = std::min(into.size(), kLargestTransfer);
  for (;;) {
    const ssize_t got = ::read(file.native(), into.data(), wanted);
    if (got >= 0) return {static_cast<std::size_t>(got), {}};
    if (errno != EINTR) return {0, last_error()};
  }
}

IoResult write(File& file, std::uint64_t position, std::span<const std::byte> from) {
  std::size_t done = 0;
  while (done < from.size()) {
    const std::size_t wanted = std::min(from.size() - done, kLargestTransfer);
    const ssize_t put =
        ::pwrite(file.native(), from.data() + done, wanted, static_cast<off_t>(position + done));
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put == 0) {
      return {done, std::make_error_code(std::errc::io_error)};
    } else if (errno != EINTR) {
      return {done, last_error()};
    }
  }
  return {done, {}};
}

IoResult copy(File& from, std::uint64_t from_position, File& to, std::uint64_t to_position,
              std::size_t count) {
  const std::size_t wanted = std::min(count, kLargestTransfer);
  auto in = static_cast<off_t>(from_position);
  auto out = static_cast<off_t>(to_position);
  for (;;) {
    const ssize_t moved = ::copy_file_range(from.native(), &in, to.native(), &out, wanted, 0);
    if (moved >= 0) return {static_cast<std::size_t>(moved), {}};
    if (errno == EINTR) continue;
    if (!is_refused_copy(errno)) return {0, last_error()};
    break;
  }
  // copy_file_range keeps to regular files on one file system; sendfile
  // reads at a position of its own and writes at the target's, which takes
  // one seek.
  if (::lseek(to.native(), out, SEEK_SET) < 0) return {0, last_error()};
  for (;;) {
    const ssize_t moved = ::sendfile(to.native(), from.native(), &in, wanted);
    if (moved >= 0) return {static_cast<std::size_t>(moved), {}};
    if (errno == EINTR) continue;
    if (!is_refused_copy(errno)) return {0, last_error()};
    return {0, std::make_error_code(std::errc::operation_not_supported)};
  }
}

void MappedFile::unmap() {
  if (mapping_ != nullptr) ::munmap(const_cast<std::byte*>(mapping_), skipped_ + size_);
  mapping_ = nullptr;
}

MappedFile map_read_only(const File& file, std::uint64_t position, std::size_t length,
                         std::error_code& error) {
  error.clear();
  if (length == 0) return MappedFile();
  // A mapping starts at a page boundary.
  static const auto page_size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t start = position - position % page_size;
  const auto skipped = static_cast<std::size_t>(position - start);
  void* mapping = ::mmap(nullptr, skipped + length, PROT_READ, MAP_SHARED, file.native(),
                         static_cast<off_t>(start));
  if (mapping == MAP_FAILED) {
    error = last_error();
    return MappedFile();
  }
  return MappedFile(static_cast<const std::byte*>(mapping), skipped, length);
}

std::error_code create_directory(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return last_error();
  return {};
}

std::string native_path(std::string_view script_path) {
  std::string path(script_path);
  std::ranges::replace(path, '\\', '/');
  return path;
}

SplitPath split_path(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string name_key(std::string_view name) { return std::string(name); }

std::error_code folder_is_a_file() { return std::make_error_code(std::errc::not_a_directory); }

std::error_code file_made_as_folder() { return std::make_error_code(std::errc::is_a_directory); }

const char kSha256Missing[] =
    "libcrypto.so.3, OpenSSL's library for SHA-256, cannot be loaded; on Debian the package "
    "libssl3 brings it";

namespace {

// The calls of OpenSSL's libcrypto that a digest makes, found in the library
// when the first digest is made.
struct Crypto {
  decltype(&EVP_MD_CTX_new) new_context;
  decltype(&EVP_MD_CTX_free) free_context;
  decltype(&EVP_DigestInit_ex) begin;
  decltype(&EVP_DigestUpdate) update;
  decltype(&EVP_DigestFinal_ex) finish;
  // Fetched once: a digest begun from EVP_sha256() looks its
  // implementation up anew each time, under a lock, which costs a short
  // range more than hashing it.
  EVP_MD* sha256;
};

template <typename Call>
bool find_call(void* library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(::dlsym(library, name));
  return call != nullptr;
}

// The library by its Debian name, with the version its calls have.
const Crypto* crypto() {
  static const std::optional<Crypto> found = []() -> std::optional<Crypto> {
    void* library = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    Crypto calls;
    decltype(&EVP_MD_fetch) fetch;
    if (library == nullptr || !find_call(library, "EVP_MD_CTX_new", calls.new_context) ||
        !find_call(library, "EVP_MD_CTX_free", calls.free_context) ||
        !find_call(library, "EVP_MD_fetch", fetch) ||
        !find_call(library, "EVP_DigestInit_ex", calls.begin) ||
        !find_call(library, "EVP_DigestUpdate", calls.update) ||
        !find_call(library, "EVP_DigestFinal_ex", calls.finish)) {
      return std::nullopt;
    }
    // Held for the life of the process, as the library is.
    calls.sha256 = fetch(nullptr, "SHA256", nullptr);
    if (calls.sha256 == nullptr) return std::nullopt;
    return calls;
  }();
  return found ? &*found : nullptr;
}

}  // namespace

Sha256::Sha256() {
  const Crypto* calls = crypto();
  EVP_MD_CTX* context = calls != nullptr ? calls->new_context() : nullptr;
  if (context == nullptr || calls->begin(context, calls->sha256, nullptr) != 1) {
    if (context != nullptr) calls->free_context(context);
    error_ = sha256_missing();
    return;
  }
  state_ = context;
}

void Sha256::update(std::span<const std::byte> bytes) {
  if (state_ != nullptr)
    crypto()->update(static_cast<EVP_MD_CTX*>(state_), bytes.data(), bytes.size());
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  if (state_ == nullptr) return digest;
  crypto()->finish(static_cast<EVP_MD_CTX*>(state_),
                   reinterpret_cast<unsigned char*>(digest.data()), nullptr);
  release();
  return digest;
}

void Sha256::release() {
  if (state_ != nullptr) crypto()->free_context(static_cast<EVP_MD_CTX*>(state_));
  state_ = nullptr;
}

std::vector<std::string> command_line_words(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

// Names are bytes, whatever code they are written in.
void to_names_form(std::string&) {}

void write_text(std::FILE* stream, std::string_view text, TextForm) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

bool show_message_window(std::string_view, std::string_view) { return false; }

bool input_is_terminal() { return ::isatty(STDIN_FILENO) != 0; }

bool output_is_terminal() { return ::isatty(STDOUT_FILENO) != 0; }

bool error_is_terminal() { return ::isatty(STDERR_FILENO) != 0; }
// A terminal's window is the terminal's, not the process's.
bool is_alone_on_console() { return false; }

}  // namespace quilbor::platform
