// The undo journal as it lies on disk: a header, then records, each with a
// CRC-32C of its own. doc/journal.md describes it for other tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/platform.h"

namespace quilbor::journal_format {

inline constexpr std::string_view kMagic = "QBJOURNL";
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 24;
// Type and payload length before a record's payload; its checksum after it.
inline constexpr std::size_t kRecordHead = 8;
inline constexpr std::size_t kChecksumSize = 4;
// File number, 4 zero bytes and the offset come before a Bytes record's
// bytes, of which it holds at most kMostBytes.
inline constexpr std::size_t kBytesHead = 16;
inline constexpr std::size_t kMostBytes = 0x100000;
inline constexpr std::size_t kBytesRecordOverhead = kRecordHead + kBytesHead + kChecksumSize;
// No payload is longer than this, whatever its type.
inline constexpr std::size_t kMostPayload = kBytesHead + kMostBytes;

enum class RecordType : std::uint32_t { File = 1, Bytes = 2, Folder = 3 };

// What the modes of File records mean.
enum class System : std::uint32_t { Posix = 1, Windows = 2 };

inline constexpr System kThisSystem =
    platform::kModes == platform::Modes::WindowsAttributes ? System::Windows : System::Posix;

// A file as it was before the run: the run changes it (it existed) or makes
// it (it did not).
struct FileRecord {
  std::uint32_t number = 0;
  bool existed = false;
  std::uint64_t old_length = 0;
  std::uint32_t old_mode = 0;
  std::string path;
};

// Bytes a file held before the run, as they lie in the journal.
struct BytesRecord {
  std::uint32_t file = 0;
  std::uint64_t offset = 0;
  std::uint64_t position_in_journal = 0;
  std::uint32_t length = 0;
};

// A folder the run makes.
struct FolderRecord {
  std::string path;
};

using Record = std::variant<FileRecord, BytesRecord, FolderRecord>;

std::vector<std::byte> header(System system);
std::vector<std::byte> file_record(const FileRecord& file);
std::vector<std::byte> folder_record(const FolderRecord& folder);

// Completes a Bytes record whose old bytes the caller has put in place,
// kRecordHead + kBytesHead bytes into `record`, which is kBytesRecordOverhead
// bytes longer than they are.
void seal_bytes_record(std::span<std::byte> record, std::uint32_t file, std::uint64_t offset);

struct Contents {
  System system = System::Posix;
  std::vector<Record> records;
  // The journal ends in a record that was being written when the run
  // stopped: what that record was to protect had not changed yet.
  bool torn = false;
  // Why the journal cannot be trusted, where it cannot: then nothing of it
  // may be played back.
  std::string damage;
};

// Reads and checks the whole journal.
Contents read_journal(platform::File& journal);

}  // namespace quilbor::journal_format
