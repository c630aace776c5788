#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <io.h>
#include <windows.h>
// After windows.h, whose types they use.
#include <bcrypt.h>
#include <shellapi.h>
#include <winioctl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace quilbor::platform {
namespace {

// ReadFile and WriteFile count in 32 bits; this keeps one call well inside.
constexpr std::size_t kLargestTransfer = 0x40000000;

// The one place where Windows' error codes become the portable ones that the
// rest of Quilbor compares and prints; codes with no portable twin keep the
// system's own number.
std::error_code error_from(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
      return std::make_error_code(std::errc::permission_denied);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return std::make_error_code(std::errc::device_or_resource_busy);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return std::make_error_code(std::errc::file_exists);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT:
      return std::make_error_code(std::errc::not_enough_memory);
    case ERROR_DIRECTORY:
      return std::make_error_code(std::errc::not_a_directory);
    case ERROR_DIR_NOT_EMPTY:
      return std::make_error_code(std::errc::directory_not_empty);
    case ERROR_WRITE_PROTECT:
      return std::make_error_code(std::errc::read_only_file_system);
    case ERROR_FILE_INVALID:
    case ERROR_INVALID_PARAMETER:
      return std::make_error_code(std::errc::invalid_argument);
    default:
      return {static_cast<int>(code), std::system_category()};
  }
}

std::error_code last_error() { return error_from(::GetLastError()); }

DWORD desired_access(Access access) {
  return access == Access::Read ? GENERIC_READ : GENERIC_WRITE;
}

DWORD share_mode(Share share) {
  return share == Share::Read ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
}

DWORD creation_disposition(Creation creation) {
  switch (creation) {
    case Creation::OpenExisting:
      return OPEN_EXISTING;
    case Creation::OpenAlways:
      return OPEN_ALWAYS;
    case Creation::CreateNew:
      return CREATE_NEW;
  }
  return OPEN_EXISTING;
}

// The code page of names and of all text inside Quilbor.
constexpr UINT kNamesCodePage = CP_UTF8;

// 8-bit text in `code_page` as UTF-16, which Windows shows the same under
// every locale.
std::wstring wide(std::string_view text, UINT code_page) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(code_page, 0, text.data(), size, result.data(), length);
  return result;
}

// UTF-16 as 8-bit text in `code_page`. Names keep every letter in UTF-8;
// text for the system's code page gets '?' for a letter it lacks, rather
// than a look-alike of another.
std::string narrow(std::wstring_view text, UINT code_page = kNamesCodePage) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int length =
      ::WideCharToMultiByte(code_page, flags, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(code_page, flags, text.data(), size, result.data(), length, nullptr,
                        nullptr);
  return result;
}

// The console that `stream` writes to, or nullptr for a file or a pipe.
HANDLE console_of(std::FILE* stream) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0 ? handle : nullptr;
}

// Whether the console took all of `text`, written as UTF-16 after what the
// stream holds.
bool write_to_console(HANDLE console, std::FILE* stream, std::string_view text) {
  std::fflush(stream);
  const std::wstring shown = wide(text, kNamesCodePage);
  std::size_t done = 0;
  while (done < shown.size()) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(shown.size() - done, 0x4000));
    if (::WriteConsoleW(console, shown.data() + done, piece, &written, nullptr) == 0 ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

// The path from the root, with "." and ".." resolved by their names and
// "/" read as "\\", as Windows reads a path before it looks at a folder; empty
// where the system cannot make one.
std::wstring full_path(const std::wstring& path) {
  const DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return {};
  std::wstring full(length, L'\0');
  const DWORD written = ::GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return {};
  full.resize(written);
  return full;
}

// A path as the calls of Windows take it at any length: from the root,
// behind "\\?\", which lifts the limit of MAX_PATH and has the system take
// the names as they are, once they are resolved here. A device such as NUL,
// which the system finds in every folder, keeps its name "\\.\NUL".
std::wstring system_path(const std::string& path) {
  std::wstring given = wide(path, kNamesCodePage);
  std::wstring full = full_path(given);
  // The call then fails on the path as given, and says why.
  if (full.empty()) return given;
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

bool is_directory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(system_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Windows refuses to open a folder as a file with "access denied"; saying
// what the path is tells the user more.
std::error_code open_error(const std::string& path) {
  const DWORD code = ::GetLastError();
  if (code == ERROR_ACCESS_DENIED && is_directory(path)) {
    return std::make_error_code(std::errc::is_a_directory);
  }
  return error_from(code);
}

// Positions are counted from the file's start, so every read and write
// begins with a seek there.
std::error_code seek_to(File& file, std::uint64_t position) {
  LONG high = static_cast<LONG>(position >> 32);
  const DWORD low =
      ::SetFilePointer(file.native(), static_cast<LONG>(position & 0xffffffffu), &high, FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) return last_error();
  return {};
}

// A disk or a volume, opened by its device name (\\.\PhysicalDrive1),
// knows its length as a disk; it has none as a file.
bool disk_length(HANDLE handle, std::uint64_t& size) {
  GET_LENGTH_INFORMATION information{};
  DWORD returned = 0;
  if (::DeviceIoControl(handle, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &information,
                        sizeof information, &returned, nullptr) == 0) {
    return false;
  }
  size = static_cast<std::uint64_t>(information.Length.QuadPart);
  return true;
}

// Pipes and character devices have no length: they are read until they end.
// Only what shows no length as a file is asked as a disk.
std::error_code measure(HANDLE handle, DWORD type, std::uint64_t& size) {
  size = 0;
  if (type != FILE_TYPE_DISK) return {};
  LARGE_INTEGER length{};
  const bool measured = ::GetFileSizeEx(handle, &length) != 0;
  const std::error_code error = measured ? std::error_code() : last_error();
  if (measured && length.QuadPart > 0) {
    size = static_cast<std::uint64_t>(length.QuadPart);
    return {};
  }
  if (disk_length(handle, size)) return {};
  return error;
}

bool has_no_handle(std::FILE* stream) {
  const intptr_t handle = ::_get_osfhandle(::_fileno(stream));
  // -2: the C library's mark for a stream that the process was started
  // without.
  if (handle == -1 || handle == -2 || handle == 0) return true;
  ::SetLastError(NO_ERROR);
  return ::GetFileType(reinterpret_cast<HANDLE>(handle)) == FILE_TYPE_UNKNOWN &&
         ::GetLastError() != NO_ERROR;
}

BY_HANDLE_FILE_INFORMATION identity_of(HANDLE handle, bool& known) {
  BY_HANDLE_FILE_INFORMATION information{};
  known = ::GetFileInformationByHandle(handle, &information) != 0;
  return information;
}

std::uint64_t time_of(const FILETIME& time) {
  return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// Windows keeps a change time of its own, which moves with the attributes
// too; a system without it gives the time of the last write.
std::uint64_t change_time_of(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& information) {
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0) {
    return static_cast<std::uint64_t>(basic.ChangeTime.QuadPart);
  }
  return time_of(information.ftLastWriteTime);
}

// The signal numbers that stand for the console's stop requests, as the C
// library numbers them; it has no SIGHUP, whose POSIX number the closing
// window takes.
constexpr int kClosingWindow = 1;

// The number of the first stop request, or 0. The console's handler runs
// on a thread of its own.
std::atomic<int> first_stop_signal{0};

int signal_of_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return SIGINT;
    case CTRL_BREAK_EVENT:
      return SIGBREAK;
    case CTRL_CLOSE_EVENT:
      return kClosingWindow;
  }
  return 0;
}

BOOL WINAPI on_console_event(DWORD event) {
  const int number = signal_of_console_event(event);
  int none = 0;
  // Not a stop request, or a second one: the system's own handler ends the
  // process.
  if (number == 0 || !first_stop_signal.compare_exchange_strong(none, number)) return FALSE;
  // Windows ends the process as soon as the handler of a closing window
  // returns, or when its own time is up: the run ends it first, once it has
  // stopped at its safe point and said so.
  if (event == CTRL_CLOSE_EVENT) ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void prepare_process() {
  // Windows writes to a closed pipe with an error, not a signal.
  if (has_no_handle(stdin)) std::freopen("NUL", "r", stdin);
  if (has_no_handle(stdout)) std::freopen("NUL", "w", stdout);
  if (has_no_handle(stderr)) std::freopen("NUL", "w", stderr);
}

void catch_stop_signals() { ::SetConsoleCtrlHandler(on_console_event, TRUE); }

int first_stop_request() { return first_stop_signal.load(std::memory_order_relaxed); }

std::string stop_request_words(int number) {
  switch (number) {
    case SIGINT:
      return "stopped by Ctrl-C";
    case SIGBREAK:
      return "stopped by Ctrl-Break";
    case kClosingWindow:
      return "stopped as the console window closed";
  }
  return "stopped by signal " + std::to_string(number);
}

File open(const std::string& path, OpenRule rule, std::error_code& error) {
  // Attribute value 0 asks for a plain file: read-only, hidden, system and
  // archive go. Whether it worked shows in the open that follows.
  const std::wstring named = system_path(path);
  if (rule.attributes == Attributes::Reset) ::SetFileAttributesW(named.c_str(), 0);
  const HANDLE handle =
      ::CreateFileW(named.c_str(), desired_access(rule.access), share_mode(rule.share), nullptr,
                    creation_disposition(rule.creation), FILE_FLAG_RANDOM_ACCESS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = open_error(path);
    return File();
  }
  const DWORD type = ::GetFileType(handle);
  std::uint64_t size = 0;
  error = measure(handle, type, size);
  File file(handle, size);
  if (error) {
    file = File();
    if (rule.creation == Creation::CreateNew) ::DeleteFileW(named.c_str());
    return File();
  }
  if (rule.streams == Streams::Refuse && type == FILE_TYPE_PIPE) {
    error = not_a_regular_file();
    return File();
  }
  return file;
}

namespace {

// NTFS gives a file index a sequence number of its own that a file made
// later in the place of another does not share; its birth is in the index.
FileIdentity identity_from(const BY_HANDLE_FILE_INFORMATION& information) {
  return {information.dwVolumeSerialNumber,
          (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

void add_handle_information(HANDLE handle, PathStatus& result) {
  bool known = false;
  const BY_HANDLE_FILE_INFORMATION information = identity_of(handle, known);
  if (!known) return;
  result.identity = identity_from(information);
  result.change_time = change_time_of(handle, information);
  result.modification_time = time_of(information.ftLastWriteTime);
  result.names = information.nNumberOfLinks;
}

// What a device shows: no length, no attributes, no identity, and nothing
// to make writable.
PathStatus device_status() {
  PathStatus result;
  result.kind = FileKind::CharacterDevice;
  result.owned = true;
  return result;
}

// Windows finds a device such as NUL or CON under its name, which it may
// give no attributes for; it opens as a character device. A disk or a
// volume opens as a disk that gives its length. Anything else is not
// known: `failed` as it is.
PathStatus status_of_device(const std::wstring& path, PathStatus failed) {
  const HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failed;
  PathStatus result = failed;
  std::uint64_t size = 0;
  if (::GetFileType(handle) == FILE_TYPE_CHAR) {
    result = device_status();
  } else if (disk_length(handle, size)) {
    result = device_status();
    result.kind = FileKind::BlockDevice;
    result.size = size;
  }
  ::CloseHandle(handle);
  return result;
}

}  // namespace

PathStatus status(const std::string& path) {
  PathStatus result;
  const std::wstring named = system_path(path);
  WIN32_FILE_ATTRIBUTE_DATA found;
  if (::GetFileAttributesExW(named.c_str(), GetFileExInfoStandard, &found) == 0) {
    result.error = last_error();
    return status_of_device(named, result);
  }
  const bool directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  result.kind = directory ? FileKind::Directory : FileKind::Regular;
  result.size = (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
  result.mode = found.dwFileAttributes;
  result.read_only = (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  result.owned = true;
  // Asking for no access opens whatever the file's holders share; folders
  // open only for their backup semantics.
  const HANDLE handle =
      ::CreateFileW(named.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    if (::GetFileType(handle) == FILE_TYPE_CHAR) {
      result = device_status();
    } else {
      add_handle_information(handle, result);
    }
    ::CloseHandle(handle);
  }
  return result;
}

// Windows follows no links of its own that Quilbor meets.
PathStatus link_status(const std::string& path) { return status(path); }

std::string read_link(const std::string&, std::error_code& error) {
  error = std::make_error_code(std::errc::invalid_argument);
  return {};
}

PathStatus status_of(const File& file) {
  PathStatus result;
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(file.native(), &information) == 0) {
    result.error = last_error();
    return result;
  }
  const bool directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  result.kind = directory ? FileKind::Directory : FileKind::Regular;
  result.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  result.mode = information.dwFileAttributes;
  result.read_only = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  result.owned = true;
  result.identity = identity_from(information);
  result.change_time = change_time_of(file.native(), information);
  result.modification_time = time_of(information.ftLastWriteTime);
  result.names = information.nNumberOfLinks;
  return result;
}

std::error_code why_cannot_make_in(const std::string& folder) {
  const DWORD attributes = ::GetFileAttributesW(system_path(folder).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {};
  }
  return std::make_error_code(std::errc::permission_denied);
}

// The system is asked by an open that changes nothing: what it allows rests
// on attributes and rights, and under Wine on the file beneath, and on
// what other programs share of it, such as a game that holds its archive
// open: the open of a line would meet the same sharing violation.
std::error_code why_cannot_open(const std::string& path, Access access, Share share) {
  const HANDLE handle = ::CreateFileW(system_path(path).c_str(), desired_access(access),
                                      share_mode(share) | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  ::CloseHandle(handle);
  return {};
}

// Windows gives what a program makes no attributes that bind it.
MadeAccess made_access(FileKind) { return {}; }

FileIdentity identity_of(const File& file) {
  bool known = false;
  const BY_HANDLE_FILE_INFORMATION information = identity_of(file.native(), known);
  return known ? identity_from(information) : FileIdentity{};
}

// NTFS keeps a file's attributes in its own log: they need no flush.
std::error_code set_mode(const std::string& path, std::uint32_t mode) {
  if (::SetFileAttributesW(system_path(path).c_str(), mode) == 0) return last_error();
  return {};
}

// Windows' locks keep reads and writes out of the range they hold too: the
// lock holds the last byte a file may have, which no file reaches.
std::error_code lock(File& file) {
  OVERLAPPED last_byte{};
  last_byte.Offset = 0xFFFFFFFE;
  last_byte.OffsetHigh = 0x7FFFFFFF;
  if (::LockFileEx(file.native(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &last_byte) == 0) {
    return last_error();
  }
  return {};
}

std::error_code set_modification_time(File& file, std::uint64_t time) {
  FILETIME written;
  written.dwLowDateTime = static_cast<DWORD>(time);
  written.dwHighDateTime = static_cast<DWORD>(time >> 32);
  if (::SetFileTime(file.native(), nullptr, nullptr, &written) == 0) return last_error();
  return {};
}

std::error_code sync_data(File& file) {
  if (::FlushFileBuffers(file.native()) == 0) return last_error();
  return {};
}

// NTFS keeps a folder's entries in its own log: a folder needs no flush.
std::error_code sync_folder(const std::string&) { return {}; }

std::error_code rename_new(const std::string& from, const std::string& to) {
  if (::MoveFileExW(system_path(from).c_str(), system_path(to).c_str(), MOVEFILE_WRITE_THROUGH) ==
      0) {
    return last_error();
  }
  return {};
}

// A read-only file is removed as POSIX removes one, whose mode binds only
// its bytes: its attribute is taken away first, and given back where the
// removal fails all the same.
std::error_code remove_file(const std::string& path) {
  const std::wstring name = system_path(path);
  if (::DeleteFileW(name.c_str()) != 0) return {};
  std::error_code error = last_error();
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      ::SetFileAttributesW(name.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) == 0) {
    return error;
  }
  if (::DeleteFileW(name.c_str()) != 0) return {};
  error = last_error();
  ::SetFileAttributesW(name.c_str(), attributes);
  return error;
}

// A file where the folder should be is a folder that is missing, as
// Windows says of every such path.
std::error_code remove_folder(const std::string& path) {
  if (::RemoveDirectoryW(system_path(path).c_str()) != 0) return {};
  if (::GetLastError() == ERROR_DIRECTORY) return folder_is_a_file();
  return last_error();
}

std::vector<std::string> folder_entries(const std::string& path, std::error_code& error) {
  std::vector<std::string> names;
  std::wstring pattern = system_path(path);
  // A root such as "C:\\" ends in its separator already.
  if (!pattern.ends_with(L'\\')) pattern.push_back(L'\\');
  pattern.push_back(L'*');
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    error = last_error();
    return names;
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(narrow(name));
  } while (::FindNextFileW(search, &found) != 0);
  error = ::GetLastError() == ERROR_NO_MORE_FILES ? std::error_code() : last_error();
  ::FindClose(search);
  return names;
}

std::string absolute_path(const std::string& path, std::error_code& error) {
  error.clear();
  const std::wstring full = full_path(wide(path, kNamesCodePage));
  if (full.empty()) {
    error = last_error();
    return {};
  }
  return narrow(full);
}

// Windows resolves "." and ".." by their names, and Quilbor meets no links
// there: the absolute path is the one the system finds the file under.
std::string canonical_path(const std::string& path, std::error_code& error) {
  std::string absolute = absolute_path(path, error);
  if (error) return {};
  error = status(absolute).error;
  if (error) return {};
  return absolute;
}

RootedPath split_root(const std::string& absolute) {
  // "\\server\share\" or "\\?\C:\": up to the separator after the
  // second name.
  if (absolute.size() >= 2 && is_separator(absolute[0]) && is_separator(absolute[1])) {
    std::size_t end = absolute.find_first_of("\\/", 2);
    if (end != std::string::npos) end = absolute.find_first_of("\\/", end + 1);
    if (end == std::string::npos) return {absolute, {}};
    return {absolute.substr(0, end + 1), absolute.substr(end + 1)};
  }
  // "C:\".
  if (absolute.size() >= 3 && absolute[1] == ':' && is_separator(absolute[2])) {
    return {absolute.substr(0, 3), absolute.substr(3)};
  }
  return {{}, absolute};
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

const char kSeparator = '\\';

File open_standard_input(std::error_code& error) {
  const HANDLE process = ::GetCurrentProcess();
  HANDLE handle = INVALID_HANDLE_VALUE;
  // ReadFile on the handle itself reads bytes as they are: CR LF stays.
  if (::DuplicateHandle(process, ::GetStdHandle(STD_INPUT_HANDLE), process, &handle, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) == 0) {
    error = last_error();
    return File();
  }
  error.clear();
  // How much a pipe or console will give is not known before it ends.
  return File(handle, 0);
}

std::error_code close(File& file) {
  const HANDLE handle = file.release();
  if (handle == INVALID_HANDLE_VALUE) return {};
  if (::CloseHandle(handle) == 0) return last_error();
  return {};
}

std::error_code resize(File& file, std::uint64_t length) {
  if (const std::error_code error = seek_to(file, length)) return error;
  if (::SetEndOfFile(file.native()) == 0) return last_error();
  return {};
}

// Written as zeros: a file is sparse on Windows only when it was made so.
std::error_code zero_range(File& file, std::uint64_t position, std::uint64_t length) {
  return write_zeros(file, position, length);
}

// Its holes are not asked for: what is saved as zeros is found by comparing.
Extent next_data(File&, std::uint64_t position, std::uint64_t end, std::error_code& error) {
  error.clear();
  return {std::min(position, end), end};
}

IoResult read(File& file, std::uint64_t position, std::span<std::byte> into) {
  if (const std::error_code error = seek_to(file, position)) return {0, error};
  const auto wanted = static_cast<DWORD>(std::min(into.size(), kLargestTransfer));
  DWORD got = 0;
  if (::ReadFile(file.native(), into.data(), wanted, &got, nullptr) == 0) {
    return {0, last_error()};
  }
  return {got, {}};
}

IoResult read_on(File& file, std::span<std::byte> into) {
  const auto wanted = static_cast<DWORD>(std::min(into.size(), kLargestTransfer));
  DWORD got = 0;
  if (::ReadFile(file.native(), into.data(), wanted, &got, nullptr) == 0) {
    // A pipe whose writer has gone has ended.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return {0, {}};
    return {0, last_error()};
  }
  return {got, {}};
}

IoResult write(File& file, std::uint64_t position, std::span<const std::byte> from) {
  std::size_t done = 0;
  while (done < from.size()) {
    if (const std::error_code error = seek_to(file, position + done)) return {done, error};
    const auto wanted = static_cast<DWORD>(std::min(from.size() - done, kLargestTransfer));
    DWORD put = 0;
    if (::WriteFile(file.native(), from.data() + done, wanted, &put, nullptr) == 0) {
      return {done, last_error()};
    }
    if (put == 0) return {done, std::make_error_code(std::errc::io_error)};
    done += put;
  }
  return {done, {}};
}

IoResult copy(File&, std::uint64_t, File&, std::uint64_t, std::size_t) {
  // Windows has no call that copies a range between two open files.
  return {0, std::make_error_code(std::errc::operation_not_supported)};
}

void MappedFile::unmap() {
  if (mapping_ != nullptr) ::UnmapViewOfFile(mapping_);
  mapping_ = nullptr;
}

MappedFile map_read_only(const File& file, std::uint64_t position, std::size_t length,
                         std::error_code& error) {
  error.clear();
  if (length == 0) return MappedFile();
  // A view starts at a boundary of the system's allocation granularity.
  static const std::uint64_t granularity = [] {
    SYSTEM_INFO system;
    ::GetSystemInfo(&system);
    return std::uint64_t{system.dwAllocationGranularity};
  }();
  const std::uint64_t start = position - position % granularity;
  const auto skipped = static_cast<std::size_t>(position - start);
  const HANDLE mapping = ::CreateFileMappingA(file.native(), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) {
    error = last_error();
    return MappedFile();
  }
  // The view keeps the mapping alive after its handle is closed.
  const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(start >> 32),
                                     static_cast<DWORD>(start & 0xffffffffu), skipped + length);
  if (view == nullptr) error = last_error();
  ::CloseHandle(mapping);
  if (view == nullptr) return MappedFile();
  return MappedFile(static_cast<const std::byte*>(view), skipped, length);
}

std::error_code create_directory(const std::string& path) {
  if (::CreateDirectoryW(system_path(path).c_str(), nullptr) == 0) return last_error();
  return {};
}

std::string native_path(std::string_view script_path) { return std::string(script_path); }

SplitPath split_path(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return {".", path};
  // "C:\x" is in the drive's root folder, "C:\".
  const bool root = separator == 0 || (separator == 2 && path[1] == ':');
  return {path.substr(0, root ? separator + 1 : separator), path.substr(separator + 1)};
}

std::string name_key(std::string_view name) {
  std::string key(name);
  std::ranges::transform(key, key.begin(), lower_ascii);
  return key;
}

// Windows finds no such path.
std::error_code folder_is_a_file() {
  return std::make_error_code(std::errc::no_such_file_or_directory);
}

// Windows takes such a name for an invalid one.
std::error_code file_made_as_folder() {
  return std::make_error_code(std::errc::no_such_file_or_directory);
}

const char kSha256Missing[] = "bcrypt.dll, Windows' library for SHA-256, cannot be loaded";

namespace {

// The calls of CNG that a digest makes, found in bcrypt.dll, with its SHA-256
// provider, when the first digest is made.
struct Cng {
  decltype(&BCryptCreateHash) create;
  decltype(&BCryptHashData) update;
  decltype(&BCryptFinishHash) finish;
  decltype(&BCryptDestroyHash) destroy;
  BCRYPT_ALG_HANDLE sha256;
};

template <typename Call>
bool find_call(HMODULE library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
  return call != nullptr;
}

const Cng* cng() {
  static const std::optional<Cng> found = []() -> std::optional<Cng> {
    const HMODULE library = ::LoadLibraryA("bcrypt.dll");
    decltype(&BCryptOpenAlgorithmProvider) open_provider = nullptr;
    Cng calls{};
    if (library == nullptr || !find_call(library, "BCryptOpenAlgorithmProvider", open_provider) ||
        !find_call(library, "BCryptCreateHash", calls.create) ||
        !find_call(library, "BCryptHashData", calls.update) ||
        !find_call(library, "BCryptFinishHash", calls.finish) ||
        !find_call(library, "BCryptDestroyHash", calls.destroy) ||
        !BCRYPT_SUCCESS(open_provider(&calls.sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      return std::nullopt;
    }
    return calls;
  }();
  return found ? &*found : nullptr;
}

}  // namespace

Sha256::Sha256() {
  const Cng* calls = cng();
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (calls == nullptr ||
      !BCRYPT_SUCCESS(calls->create(calls->sha256, &hash, nullptr, 0, nullptr, 0, 0))) {
    error_ = sha256_missing();
    return;
  }
  state_ = hash;
}

void Sha256::update(std::span<const std::byte> bytes) {
  if (state_ == nullptr) return;
  // Reads are far smaller than what a call takes.
  cng()->update(state_, reinterpret_cast<PUCHAR>(const_cast<std::byte*>(bytes.data())),
                static_cast<ULONG>(bytes.size()), 0);
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  if (state_ == nullptr) return digest;
  cng()->finish(state_, reinterpret_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()),
                0);
  release();
  return digest;
}

void Sha256::release() {
  if (state_ != nullptr) cng()->destroy(state_);
  state_ = nullptr;
}

std::vector<std::string> command_line_words(int argc, char** argv) {
  std::vector<std::string> words;
  int count = 0;
  LPWSTR* given = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (given == nullptr) {
    // The C library's words, in the system's code page.
    for (int i = 0; i < argc; ++i) words.push_back(narrow(wide(argv[i], CP_ACP)));
    return words;
  }
  for (int i = 0; i < count; ++i) words.push_back(narrow(given[i]));
  ::LocalFree(given);
  return words;
}

void to_names_form(std::string& text) {
  if (!is_ascii(text)) text = narrow(wide(text, CP_ACP));
}

// A console that does not take the text leaves it to the C library, whose
// error the end of the run reports.
void write_text(std::FILE* stream, std::string_view text, TextForm form) {
  if (const HANDLE console = console_of(stream)) {
    if (write_to_console(console, stream, text)) return;
  }
  if (form == TextForm::SystemCodePage && !is_ascii(text)) {
    const std::string bytes = narrow(wide(text, kNamesCodePage), CP_ACP);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
}

bool show_message_window(std::string_view text, std::string_view caption) {
  ::MessageBoxW(nullptr, wide(text, kNamesCodePage).c_str(), wide(caption, kNamesCodePage).c_str(),
                MB_OK);
  return true;
}

bool input_is_terminal() { return ::_isatty(::_fileno(stdin)) != 0; }

bool output_is_terminal() { return ::_isatty(::_fileno(stdout)) != 0; }

bool error_is_terminal() { return ::_isatty(::_fileno(stderr)) != 0; }
bool is_alone_on_console() {
  // A window that is closing waits for no one.
  if (first_stop_signal.load() == kClosingWindow) return false;
  // Room for two is enough to tell one from more; none means no console.
  DWORD processes[2];
  return ::GetConsoleProcessList(processes, 2) == 1;
}

}  // namespace quilbor::platform
