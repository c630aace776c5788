// The undo journal as it lies on disk: a header, then records, each with
// checksums of its own. doc/journal.md describes it for other tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "io/byte_ranges.h"
#include "io/disk.h"
#include "io/file_before.h"
#include "platform/platform.h"

namespace quilbor::journal::format {

inline constexpr std::string_view kMagic = "QBJOURNL";
// The version Quilbor writes, whose names are in UTF-8 on Windows; it reads
// versions 1 and 2 too, whose names are in the system's code page there,
// 3, which knows what its run meant to make by path alone, 4, whose runs
// removed nothing, and 5, whose runs saved what a move wrote over.
inline constexpr std::uint32_t kVersion = 6;
inline constexpr std::size_t kHeaderSize = 24;
// Type, payload length and the head's own checksum before a record's
// payload; the record's checksum after it.
inline constexpr std::size_t kRecordHead = 12;
inline constexpr std::size_t kChecksumSize = 4;
// File number, 4 zero bytes and the offset come before a Bytes record's
// bytes, of which it holds at most kMostBytes.
inline constexpr std::size_t kBytesHead = 16;
inline constexpr std::size_t kMostBytes = 0x100000;
inline constexpr std::size_t kBytesRecordOverhead = kRecordHead + kBytesHead + kChecksumSize;
// The block in which file systems keep data and holes: old bytes closer
// than this are saved as one range, and zeros are put back as holes of
// whole blocks.
inline constexpr std::uint64_t kDiskBlock = 0x1000;
// No payload is longer than this, whatever its type.
inline constexpr std::size_t kMostPayload = kBytesHead + kMostBytes;

enum class RecordType : std::uint32_t {
  File = 1,
  Bytes = 2,
  Folder = 3,
  Seal = 4,
  Made = 5,
  Left = 6,
  End = 7,
  Undoing = 8,
  Zeros = 9,
  Meant = 10,
  Restoring = 11,
  Restored = 12,
  Gone = 13,
  Moved = 14,
  Unmoved = 15,
};

// What the modes of File records mean.
enum class System : std::uint32_t { Posix = 1, Windows = 2 };

inline constexpr System kThisSystem =
    platform::kModes == platform::Modes::WindowsAttributes ? System::Windows : System::Posix;

// A file as it was before the run: one the run changes (it existed), or,
// before version 4, one it means to make (it did not). Its identity is
// unknown (all zeros) in version 1, and for a file the run means to make.
struct FileRecord {
  std::uint32_t number = 0;
  io::FileBefore before;
};

// Bytes a file held before the run, as they lie in the journal.
struct BytesRecord {
  std::uint32_t file = 0;
  std::uint64_t offset = 0;
  std::uint64_t position_in_journal = 0;
  std::uint32_t length = 0;
};

// Bytes a file held before the run that were all zeros, or a hole.
struct ZerosRecord {
  std::uint32_t file = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// A folder the run means to make, before version 4.
struct FolderRecord {
  std::string path;
};

enum class MadeKind : std::uint32_t { File = 1, Folder = 2 };

// A file or folder the run means to make at `path`. It makes it under the
// temporary name first, an empty one there, records it as made, and then
// gives it its name: whatever is at `path` without a Made record is not the
// run's.
struct MeantRecord {
  MadeKind kind = MadeKind::File;
  std::string path;
  std::string temporary;
};

// A file or folder the run made, known by its identity.
struct MadeRecord {
  MadeKind kind = MadeKind::File;
  platform::FileIdentity identity;
  std::string path;
};

// A file or folder as the run left it, once it had finished: an undo
// puts back only what shows the same.
struct LeftRecord {
  platform::FileIdentity identity;
  std::uint64_t length = 0;
  std::uint64_t change_time = 0;
  std::string path;
};

// An undo is about to put back the file, or has put it back and left it so;
// a later undo tells what changed since from what an undo that stopped did.
struct RestoringRecord {
  platform::FileIdentity identity;
};
struct RestoredRecord {
  platform::FileIdentity identity;
  std::uint64_t length = 0;
  std::uint64_t change_time = 0;
};

// A file or folder that existed, which the run is about to remove; an undo
// makes it again under the temporary name, then gives it its name. A file's
// bytes are those of its File record.
struct GoneRecord {
  MadeKind kind = MadeKind::File;
  // Of its File record; 0 for a folder.
  std::uint32_t file = 0;
  std::uint32_t mode = 0;
  platform::FileIdentity identity;
  std::string path;
  std::string temporary;
};

// A pass of a move within a file: `length` bytes from `from` to `to`, the
// two ranges overlapping. What the destination held inside the source is
// in the file still, shifted, and goes back when an undo moves the bytes
// back; what it held outside, records before this one hold. The digests
// tell an undo whether the pass was made: of the destination's bytes
// outside the source and inside it, before the pass and after it.
struct MovedRecord {
  std::uint32_t file = 0;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::uint64_t length = 0;
  platform::Sha256Digest outside_before{};
  platform::Sha256Digest outside_after{};
  platform::Sha256Digest inside_before{};
  platform::Sha256Digest inside_after{};
  // Where the record begins in the journal, which an undo's marks name.
  std::uint64_t position = 0;
};

// An undo has put back every record of the file after the Moved record at
// `moved`, and that one too where `including` says so, and made it last.
struct UnmovedRecord {
  std::uint32_t file = 0;
  bool including = false;
  std::uint64_t moved = 0;
};

using Record = std::variant<FileRecord, BytesRecord, ZerosRecord, FolderRecord, MeantRecord,
                            MadeRecord, LeftRecord, RestoringRecord, RestoredRecord, GoneRecord,
                            MovedRecord, UnmovedRecord>;

std::vector<std::byte> header(System system);
std::vector<std::byte> file_record(const FileRecord& file);
std::vector<std::byte> zeros_record(const ZerosRecord& zeros);
std::vector<std::byte> meant_record(const MeantRecord& meant);
std::vector<std::byte> made_record(const MadeRecord& made);
std::vector<std::byte> left_record(const LeftRecord& left);
std::vector<std::byte> gone_record(const GoneRecord& gone);
std::vector<std::byte> moved_record(const MovedRecord& moved);
std::vector<std::byte> unmoved_record(const UnmovedRecord& unmoved);
// Ends the plan, which the record says is `plan_length` bytes long: the
// header and every record before it.
std::vector<std::byte> seal_record(std::uint64_t plan_length);
// Ends a run that finished, after its `left` Left records.
std::vector<std::byte> end_record(std::uint32_t left);
// An undo has checked the files and begun to put them back.
std::vector<std::byte> undoing_record();
std::vector<std::byte> restoring_record(const RestoringRecord& restoring);
std::vector<std::byte> restored_record(const RestoredRecord& restored);

// The parts of a move's destination, as offsets from its start: outside
// the source and inside it; and where the bytes that the inside held lie in
// the source, as offsets from its start. After the move the destination
// holds the source's bytes at the same offsets.
struct MoveParts {
  io::ByteRange outside;
  io::ByteRange inside;
  io::ByteRange inside_in_source;
};
MoveParts move_parts(std::uint64_t from, std::uint64_t to, std::uint64_t length);

// The bytes of `range`, as offsets into `bytes`.
std::span<const std::byte> part_of(std::span<const std::byte> bytes, const io::ByteRange& range);

// The SHA-256 of `bytes`; where the system's library for it cannot be had,
// sets `error`.
platform::Sha256Digest digest_of(std::span<const std::byte> bytes, std::error_code& error);

// Where the run that writes `digits` into its temporary names makes the
// `number`th file or folder it means to make at `path`: beside it, under a
// hidden name that says whose it is.
std::string temporary_name(const std::string& path, std::string_view digits, std::uint32_t number);

// Whether every byte is zero: such bytes are saved as a Zeros record.
bool is_all_zeros(std::span<const std::byte> bytes);

// Completes a Bytes record whose old bytes the caller has put in place,
// kRecordHead + kBytesHead bytes into `record`, which is kBytesRecordOverhead
// bytes longer than they are.
void seal_bytes_record(std::span<std::byte> record, std::uint32_t file, std::uint64_t offset);

struct Contents {
  std::uint32_t version = kVersion;
  System system = System::Posix;
  std::vector<Record> records;
  // The run finished and recorded how it left its files.
  bool finished = false;
  // An undo has checked the files already.
  bool undo_begun = false;
  // The journal ends in a record that was being written when the run
  // stopped: what that record was to protect had not changed yet.
  bool torn = false;
  // Where the last whole record ends: an undo's marks go there.
  std::uint64_t whole_length = 0;
  // The file is no journal of Quilbor's at all.
  bool not_a_journal = false;
  // Why the journal cannot be trusted, where it cannot: then nothing of it
  // may be played back.
  std::string damage;
  std::error_code read_error;

  bool can_be_played_back() const { return !not_a_journal && damage.empty() && !read_error; }
};

// Reads and checks the whole journal.
Contents read_journal(io::Disk& disk, io::OpenFile& journal);

// Whether the file begins as a journal does.
bool begins_as_journal(io::Files& files, io::OpenFile& file);

}  // namespace quilbor::journal::format
