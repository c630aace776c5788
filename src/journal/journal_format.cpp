/*
 * Turns journal records into bytes and reads a journal's bytes back into records. Every number is
 * little-endian at a fixed offset, and every record is a head, a payload and a trailing CRC-32C of
 * all before it; after version 1, the head also carries a checksum of its own type and length.
 * Writers take a zeroed record from record_for, fill its payload and call seal last. read_journal
 * checks the header, then one of two readers walks the records from kHeaderSize and stops at the
 * first that fails. It reports in Contents whether the end was torn, damaged or unread, and
 * whether the run finished.
 */
#include "journal/journal_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>

#include "journal/crc32c.h"

namespace quilbor::journal::format {
namespace {

// Writes the low `width` bytes of value, least significant first: 0x0102 at width 4 gives 02 01 00
// 00. Bits above width are dropped.
void put(std::span<std::byte> into, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) into[i] = static_cast<std::byte>(value >> (8 * i));
}

std::uint64_t get(std::span<const std::byte> from, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i)
    value |= std::to_integer<std::uint64_t>(from[i]) << (8 * i);
  return value;
}

std::uint32_t get32(std::span<const std::byte> from) {
  return static_cast<std::uint32_t>(get(from, 4));
}

std::uint32_t checksum_of(std::span<const std::byte> bytes) { return crc32c(0, bytes); }

// The head's checksum covers only its first eight bytes, type and length, so a reader can trust
// the length before reading the payload it measures.
void put_head(std::span<std::byte> record, RecordType type, std::size_t payload_length) {
  put(record, static_cast<std::uint32_t>(type), 4);
  put(record.subspan(4), payload_length, 4);
  put(record.subspan(8), checksum_of(record.first(8)), 4);
}

// A record around `payload_length` bytes, its head in place.
std::vector<std::byte> record_for(RecordType type, std::size_t payload_length) {
  // Zero-filled: payload bytes a writer does not set stay zero, as bytes 5 to 7 of a File record
  // and 0 to 7 of a Left one do.
  std::vector<std::byte> record(kRecordHead + payload_length + kChecksumSize);
  put_head(record, type, payload_length);
  return record;
}

std::span<std::byte> payload_of(std::vector<std::byte>& record) {
  return std::span(record).subspan(kRecordHead, record.size() - kRecordHead - kChecksumSize);
}

void seal(std::span<std::byte> record) {
  // The trailing checksum covers head and payload. It must be put last, since any later change to
  // those bytes makes the record fail its check.
  const std::size_t body = record.size() - kChecksumSize;
  put(record.subspan(body), checksum_of(record.first(body)), 4);
}

void put_identity(std::span<std::byte> into, const platform::FileIdentity& identity) {
  // Three 8-byte fields, device, index and birth, 24 bytes in all, which is kIdentitySize.
  put(into, identity.device, 8);
  put(into.subspan(8), identity.index, 8);
  put(into.subspan(16), identity.birth, 8);
}

platform::Sha256Digest get_digest(std::span<const std::byte> from) {
  platform::Sha256Digest digest;
  std::memcpy(digest.data(), from.data(), digest.size());
  return digest;
}

platform::FileIdentity get_identity(std::span<const std::byte> from) {
  return {get(from, 8), get(from.subspan(8), 8), get(from.subspan(16), 8)};
}

void put_text(std::span<std::byte> into, std::string_view text) {
  // No length and no terminator are written: a reader learns the text's length from the record's
  // length, or from a length field before the text.
  std::memcpy(into.data(), text.data(), text.size());
}

std::string text_of(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Where each field of a record lies in its payload.
constexpr std::size_t kFileHead = 56;
// Before version 4, a File record had no modification time.
constexpr std::size_t kOlderFileHead = 48;
// Zeros: file number, 4 unused bytes, offset at 8, length at 16.
constexpr std::size_t kZerosPayload = 24;
constexpr std::size_t kMadeHead = 32;
constexpr std::size_t kMeantHead = 8;
// Gone: kind, file number, mode, path length, then the identity at 16; the path and the temporary
// name follow.
constexpr std::size_t kGoneHead = 40;
constexpr std::size_t kIdentitySize = 24;
constexpr std::size_t kRestoredPayload = 40;
// Left: 8 unwritten bytes, identity at 8, length at 32, change time at 40, the path after.
constexpr std::size_t kLeftHead = 48;
constexpr std::size_t kSealPayload = 8;
constexpr std::size_t kEndPayload = 4;
constexpr std::size_t kDigestSize = std::tuple_size_v<platform::Sha256Digest>;
// File number, 4 zeros, source, destination, length, then four digests.
constexpr std::size_t kMovedDigests = 32;
// 32 bytes of numbers, then four digests: 160 bytes with SHA-256's 32-byte digest.
constexpr std::size_t kMovedPayload = kMovedDigests + 4 * kDigestSize;
constexpr std::size_t kUnmovedPayload = 16;

using io::read_exactly;

std::string at_byte(std::uint64_t position) { return "at byte " + std::to_string(position); }

// Where the zeros that run to the end of the journal begin: a loss of power
// can leave a file longer than what was written to it, the rest zeros.
struct ZeroTail {
  io::Files& files;
  io::OpenFile& journal;
  std::uint64_t size;
  std::optional<std::uint64_t> start;
  // The first read failure met while searching; read_records reports it after its loop.
  std::error_code error;

  // Reads backwards a 64 KiB block at a time and stops at the first block holding a nonzero byte;
  // the zeros start one past that byte. A 100-byte journal whose last nonzero byte is at 59 gives
  // 60; one of zeros alone gives 0. The result is kept in start for later calls.
  std::uint64_t begins() {
    if (start) return *start;
    std::array<std::byte, 0x10000> block;
    start = 0;
    for (std::uint64_t end = size; end > 0;) {
      // The last block read may be short: with end at 70000, begin is 70000 - 65536 = 4464, then
      // the next turn has end 4464 and begin 0.
      const std::uint64_t begin = end - std::min<std::uint64_t>(end, block.size());
      const auto length = static_cast<std::size_t>(end - begin);
      if ((error = read_exactly(files, journal, begin, std::span(block).first(length)))) {
        // A failed read leaves no zero tail, start being size, so a record that fails short of the
        // end is taken as damage; the error itself is reported by read_records.
        start = size;
        break;
      }
      const auto last_nonzero = std::find_if(
          std::make_reverse_iterator(block.begin() + static_cast<std::ptrdiff_t>(length)),
          block.rend(), [](std::byte b) { return b != std::byte{0}; });
      if (last_nonzero != block.rend()) {
        // rend() minus the iterator counts the bytes up to and including the last nonzero one, so
        // begin plus that count is one past it.
        start = begin + static_cast<std::uint64_t>(block.rend() - last_nonzero);
        break;
      }
      end = begin;
    }
    return *start;
  }
};

// The names of a journal written before names were in UTF-8 on Windows,
// as names are taken now.
void names_to_names_form(std::vector<Record>& records) {
  // Only records with a path of their own, or one inside `before`, are changed; the others pass
  // through untouched.
  for (Record& record : records) {
    std::visit(
        [](auto& kept) {
          if constexpr (requires { kept.path; }) {
            platform::to_names_form(kept.path);
          } else if constexpr (requires { kept.before.path; }) {
            platform::to_names_form(kept.before.path);
          }
        },
        record);
  }
}

// The file numbers of the File records read so far.
bool names_known_file(const std::vector<Record>& records, std::uint32_t file) {
  // A linear search of the records read so far, so a file number must be given by a File record
  // before any record that uses it.
  return std::ranges::any_of(records, [file](const Record& r) {
    const auto* f = std::get_if<FileRecord>(&r);
    return f != nullptr && f->number == file;
  });
}

// Version 1: records with a type, a length and a checksum at the end; a
// record that fails its checks at the end of the journal is a torn end.
namespace version1 {

// Version 1's head is type and length alone, with no checksum; inside version1 this hides the head
// size that later versions use.
constexpr std::size_t kRecordHead = 8;

// Only File, Bytes and Folder exist in version 1. A File payload is the number at 0, an existed
// flag at 4, the length at 8, the mode at 16 and the path from 20, with no identity or time.
std::string decode(RecordType type, std::span<const std::byte> payload, std::uint64_t position,
                   const std::vector<Record>& earlier, Record& record) {
  switch (type) {
    case RecordType::File:
      if (payload.size() < 20) return "a file record too short " + at_byte(position);
      record = FileRecord{get32(payload),
                          {.path = text_of(payload.subspan(20)),
                           .existed = payload[4] != std::byte{0},
                           .length = get(payload.subspan(8), 8),
                           .mode = get32(payload.subspan(16))}};
      return {};
    case RecordType::Bytes: {
      // A version 1 Bytes record may carry no data at all; later versions need at least one byte.
      if (payload.size() < kBytesHead) return "a bytes record too short " + at_byte(position);
      const std::uint32_t file = get32(payload);
      if (!names_known_file(earlier, file)) return "bytes of an unknown file " + at_byte(position);
      // A Bytes record keeps not its data but where the data lies in the journal and how long it
      // is.
      record = BytesRecord{file, get(payload.subspan(8), 8), position + kRecordHead + kBytesHead,
                           static_cast<std::uint32_t>(payload.size() - kBytesHead)};
      return {};
    }
    case RecordType::Folder:
      record = FolderRecord{text_of(payload)};
      return {};
    default:
      return "an unknown record " + at_byte(position);
  }
}

bool only_zeros_from(ZeroTail& tail, std::uint64_t position) { return tail.begins() <= position; }

// An unknown type, an overlong length or a failing checksum counts as a torn end only where zeros
// run from there to the end of the journal; anywhere else it is damage. A record cut off by the
// end of the file is always torn.
void read_records(io::Files& files, io::OpenFile& journal, std::uint64_t size, Contents& contents) {
  ZeroTail tail{files, journal, size, {}, {}};
  std::vector<std::byte> buffer(kRecordHead + kMostPayload + kChecksumSize);
  std::uint64_t position = kHeaderSize;
  while (position < size) {
    const std::uint64_t remaining = size - position;
    const std::span head = std::span(buffer).first(kRecordHead);
    // Not even an empty record fits in what is left.
    if (remaining < kRecordHead + kChecksumSize) {
      contents.torn = true;
      break;
    }
    if ((contents.read_error = read_exactly(files, journal, position, head))) return;
    const auto type = static_cast<RecordType>(get32(head));
    const std::uint32_t length = get32(head.subspan(4));
    const bool known_type =
        type == RecordType::File || type == RecordType::Bytes || type == RecordType::Folder;
    if (!known_type || length > kMostPayload) {
      contents.torn = only_zeros_from(tail, position);
      if (!contents.torn) contents.damage = "an unknown record " + at_byte(position);
      break;
    }
    const std::uint64_t record_size = kRecordHead + length + kChecksumSize;
    if (record_size > remaining) {
      contents.torn = true;
      break;
    }
    const std::span record = std::span(buffer).first(static_cast<std::size_t>(record_size));
    if ((contents.read_error = read_exactly(files, journal, position, record))) return;
    const std::size_t body = record.size() - kChecksumSize;
    if (get32(record.subspan(body)) != checksum_of(record.first(body))) {
      // Zeros starting anywhere up to this record's end make it torn: a 30-byte record at 100 is
      // torn when the zeros begin at 120, and damaged when they begin at 200.
      contents.torn = only_zeros_from(tail, position + record_size);
      if (!contents.torn) contents.damage = "a record fails its checksum " + at_byte(position);
      break;
    }
    Record decoded;
    contents.damage =
        decode(type, record.subspan(kRecordHead, length), position, contents.records, decoded);
    if (!contents.damage.empty()) break;
    contents.records.push_back(std::move(decoded));
    position += record_size;
  }
  contents.whole_length = position;
  // A read that failed while looking for the zero tail is reported as well.
  if (tail.error) contents.read_error = tail.error;
}

}  // namespace version1

// Versions 2 and 3: the plan ends in a Seal record that says where it
// ends, and a run that finished in an End record. Only a run that had not
// finished may leave a torn record, and only after its plan.
namespace version2 {

// Abandoned: an undo began on a run that had not finished, and marks how
// far it moved bytes back.
enum class Stage { Plan, Run, Ended, Abandoned };

// The records an undo writes: its start, and its marks on what it restores and moves back.
bool is_undo_mark(RecordType type) {
  return type == RecordType::Undoing || type == RecordType::Restoring ||
         type == RecordType::Restored || type == RecordType::Unmoved;
}

// In the plan, only what describes the run, up to Seal. In the run, anything but Seal and the undo
// marks, except Undoing from version 6 on. After End, only undo marks; once an undo has begun on
// an unfinished run, only Unmoved.
bool allowed(RecordType type, Stage stage, std::uint32_t version) {
  switch (stage) {
    case Stage::Plan:
      return type == RecordType::File || type == RecordType::Bytes || type == RecordType::Zeros ||
             type == RecordType::Folder || type == RecordType::Meant || type == RecordType::Seal;
    case Stage::Run:
      return type != RecordType::Seal &&
             (!is_undo_mark(type) || (type == RecordType::Undoing && version >= 6));
    case Stage::Ended:
      return is_undo_mark(type);
    case Stage::Abandoned:
      return type == RecordType::Unmoved;
  }
  return false;
}

bool is_known(std::uint32_t type, std::uint32_t version) {
  // Each version knows the types from 1 up to its last: up to Zeros before version 4, Restored in
  // 4, Gone in 5, and Unmoved from 6.
  const auto last = version < 4    ? RecordType::Zeros
                    : version == 4 ? RecordType::Restored
                    : version == 5 ? RecordType::Gone
                                   : RecordType::Unmoved;
  return type >= 1 && type <= static_cast<std::uint32_t>(last);
}

bool names_known_move(const std::vector<Record>& records, std::uint32_t file,
                      std::uint64_t position) {
  // A move is known by its file and by the offset of its Moved record, so an Unmoved record names
  // exactly one Moved record.
  return std::ranges::any_of(records, [&](const Record& r) {
    const auto* moved = std::get_if<MovedRecord>(&r);
    return moved != nullptr && moved->file == file && moved->position == position;
  });
}

// Two ranges of a file that overlap, neither past the largest offset.
bool is_move_within_bounds(const MovedRecord& moved) {
  // Each sum is formed only after both offsets are shown to be at most the largest value minus
  // length, so none wraps. From 10 to 14 with length 8 overlaps and passes; from 10 to 18 fails,
  // since 10 < 18 + 8 holds but 18 < 10 + 8 does not.
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  return moved.length > 0 && moved.length <= kMostBytes && moved.from != moved.to &&
         moved.from <= most - moved.length && moved.to <= most - moved.length &&
         moved.from < moved.to + moved.length && moved.to < moved.from + moved.length;
}

// The record's payload as what it describes, or why it describes nothing.
std::string decode(RecordType type, std::span<const std::byte> payload, std::uint64_t position,
                   std::uint32_t version, const std::vector<Record>& earlier, Record& record) {
  const auto too_short = [&](std::size_t least) { return payload.size() < least; };
  const std::string short_record = "a record too short " + at_byte(position);
  switch (type) {
    case RecordType::File: {
      // Before version 4 the path follows at 48, and the modification time reads as 0.
      const std::size_t head = version < 4 ? kOlderFileHead : kFileHead;
      if (too_short(head)) return short_record;
      record = FileRecord{get32(payload),
                          {.path = text_of(payload.subspan(head)),
                           .existed = payload[4] != std::byte{0},
                           .length = get(payload.subspan(8), 8),
                           .mode = get32(payload.subspan(16)),
                           .identity = get_identity(payload.subspan(24)),
                           .modification_time = version < 4 ? 0 : get(payload.subspan(48), 8)}};
      return {};
    }
    case RecordType::Bytes: {
      // A Bytes record with no data after its head is taken as too short.
      if (payload.size() <= kBytesHead) return short_record;
      const std::uint32_t file = get32(payload);
      if (!names_known_file(earlier, file)) return "bytes of an unknown file " + at_byte(position);
      record = BytesRecord{file, get(payload.subspan(8), 8), position + kRecordHead + kBytesHead,
                           static_cast<std::uint32_t>(payload.size() - kBytesHead)};
      return {};
    }
    case RecordType::Zeros: {
      // Zeros, Moved, Unmoved, Restoring and Restored have fixed sizes and must match them
      // exactly; a longer payload is as wrong as a shorter one.
      if (payload.size() != kZerosPayload) return short_record;
      const std::uint32_t file = get32(payload);
      if (!names_known_file(earlier, file)) return "bytes of an unknown file " + at_byte(position);
      record = ZerosRecord{file, get(payload.subspan(8), 8), get(payload.subspan(16), 8)};
      return {};
    }
    case RecordType::Folder:
      record = FolderRecord{text_of(payload)};
      return {};
    case RecordType::Made: {
      if (too_short(kMadeHead)) return short_record;
      const auto kind = static_cast<MadeKind>(get32(payload));
      // A kind other than File or Folder makes the record unknown, even though its type is known.
      if (kind != MadeKind::File && kind != MadeKind::Folder) {
        return "an unknown record " + at_byte(position);
      }
      record =
          MadeRecord{kind, get_identity(payload.subspan(8)), text_of(payload.subspan(kMadeHead))};
      return {};
    }
    case RecordType::Meant: {
      if (too_short(kMeantHead)) return short_record;
      const auto kind = static_cast<MadeKind>(get32(payload));
      const std::uint32_t path_length = get32(payload.subspan(4));
      if (kind != MadeKind::File && kind != MadeKind::Folder) {
        return "an unknown record " + at_byte(position);
      }
      // too_short has run first, so payload.size() - kMeantHead cannot wrap; the temporary name is
      // whatever follows the path.
      if (path_length > payload.size() - kMeantHead) return short_record;
      record = MeantRecord{kind, text_of(payload.subspan(kMeantHead, path_length)),
                           text_of(payload.subspan(kMeantHead + path_length))};
      return {};
    }
    case RecordType::Gone: {
      if (too_short(kGoneHead)) return short_record;
      const auto kind = static_cast<MadeKind>(get32(payload));
      const std::uint32_t file = get32(payload.subspan(4));
      const std::uint32_t path_length = get32(payload.subspan(12));
      if (kind != MadeKind::File && kind != MadeKind::Folder) {
        return "an unknown record " + at_byte(position);
      }
      if (path_length > payload.size() - kGoneHead) return short_record;
      // A folder that went names no file, so only a file's number must have been seen before.
      if (kind == MadeKind::File && !names_known_file(earlier, file)) {
        return "bytes of an unknown file " + at_byte(position);
      }
      record = GoneRecord{kind,
                          file,
                          get32(payload.subspan(8)),
                          get_identity(payload.subspan(16)),
                          text_of(payload.subspan(kGoneHead, path_length)),
                          text_of(payload.subspan(kGoneHead + path_length))};
      return {};
    }
    case RecordType::Moved: {
      if (payload.size() != kMovedPayload) return short_record;
      const std::uint32_t file = get32(payload);
      if (!names_known_file(earlier, file)) return "bytes of an unknown file " + at_byte(position);
      // Four digests follow at 32, in the order moved_record writes them: outside before and
      // after, then inside before and after.
      const auto digest_at = [&](std::size_t n) {
        return get_digest(payload.subspan(kMovedDigests + n * kDigestSize));
      };
      // The Moved record keeps its own offset, by which later Unmoved records name it.
      const MovedRecord moved{file,
                              get(payload.subspan(8), 8),
                              get(payload.subspan(16), 8),
                              get(payload.subspan(24), 8),
                              digest_at(0),
                              digest_at(1),
                              digest_at(2),
                              digest_at(3),
                              position};
      if (!is_move_within_bounds(moved)) return "a move out of its bounds " + at_byte(position);
      record = moved;
      return {};
    }
    case RecordType::Unmoved: {
      if (payload.size() != kUnmovedPayload) return short_record;
      const UnmovedRecord unmoved{get32(payload), get32(payload.subspan(4)) != 0,
                                  get(payload.subspan(8), 8)};
      // The flag must be 0 or 1, and the move must be one recorded earlier; either failing gives
      // the same message.
      if (get32(payload.subspan(4)) > 1 ||
          !names_known_move(earlier, unmoved.file, unmoved.moved)) {
        return "an undo's mark of an unknown move " + at_byte(position);
      }
      record = unmoved;
      return {};
    }
    case RecordType::Restoring:
      if (payload.size() != kIdentitySize) return short_record;
      record = RestoringRecord{get_identity(payload)};
      return {};
    case RecordType::Restored:
      if (payload.size() != kRestoredPayload) return short_record;
      record = RestoredRecord{get_identity(payload), get(payload.subspan(24), 8),
                              get(payload.subspan(32), 8)};
      return {};
    case RecordType::Left:
      if (too_short(kLeftHead)) return short_record;
      record = LeftRecord{get_identity(payload.subspan(8)), get(payload.subspan(32), 8),
                          get(payload.subspan(40), 8), text_of(payload.subspan(kLeftHead))};
      return {};
    default:
      return "an unknown record " + at_byte(position);
  }
}

// The plan is on the disk before the first change: a journal cut inside it
// belongs to a run that never began, or was cut later.
std::string ends_inside_plan(std::uint64_t position) {
  return "it ends inside its plan, " + at_byte(position) +
         ", so its run changed nothing if it stopped then";
}

std::size_t count_left(const std::vector<Record>& records) {
  return static_cast<std::size_t>(std::ranges::count_if(
      records, [](const Record& r) { return std::holds_alternative<LeftRecord>(r); }));
}

void read_records(io::Files& files, io::OpenFile& journal, std::uint64_t size, Contents& contents) {
  ZeroTail tail{files, journal, size, {}, {}};
  std::vector<std::byte> buffer(kRecordHead + kMostPayload + kChecksumSize);
  Stage stage = Stage::Plan;
  std::uint64_t position = kHeaderSize;
  // A record that fails its checks: where its bytes are those of a write
  // cut short, `zeros_from` on being zeros that were never written, a torn
  // end once the run had begun; damage anywhere else.
  const auto fails = [&](std::uint64_t zeros_from, std::string damage) {
    // zeros_from is the first byte whose being zero would explain the failure; nonzero bytes past
    // it mean the failure lies in bytes that were written, so it is damage. Otherwise: in the
    // plan, the message of a cut plan; in the run, a torn end; after End or once abandoned,
    // neither, so reading stops with what came before.
    if (tail.begins() > zeros_from) {
      contents.damage = std::move(damage);
    } else if (stage == Stage::Plan) {
      contents.damage = ends_inside_plan(position);
    } else {
      contents.torn = stage == Stage::Run;
    }
  };
  while (position < size) {
    const std::uint64_t remaining = size - position;
    // Fewer bytes are left than a head needs. zeros_from is size, which the tail never begins
    // after, so this always counts as a cut write.
    if (remaining < kRecordHead) {
      fails(size, {});
      break;
    }
    const std::span head = std::span(buffer).first(kRecordHead);
    if ((contents.read_error = read_exactly(files, journal, position, head))) return;
    const std::uint32_t type = get32(head);
    const std::uint32_t length = get32(head.subspan(4));
    if (get32(head.subspan(8)) != checksum_of(head.first(8))) {
      // The head counts as cut when its last byte and everything after it are zero, as when its
      // checksum was never written.
      fails(position + kRecordHead - 1, "a record fails its checksum " + at_byte(position));
      break;
    }
    // Past a good head checksum, an unknown type or too long a length is damage wherever it lies.
    if (!is_known(type, contents.version) || length > kMostPayload) {
      contents.damage = "an unknown record " + at_byte(position);
      break;
    }
    const std::uint64_t record_size = kRecordHead + length + kChecksumSize;
    if (record_size > remaining) {
      // A record running past the end of the file is a cut write.
      fails(size, {});
      break;
    }
    const std::span record = std::span(buffer).first(static_cast<std::size_t>(record_size));
    if ((contents.read_error = read_exactly(files, journal, position, record))) return;
    const std::size_t body = record.size() - kChecksumSize;
    if (get32(record.subspan(body)) != checksum_of(record.first(body))) {
      // The record counts as cut when zeros start at or before its trailing checksum.
      fails(position + body, "a record fails its checksum " + at_byte(position));
      break;
    }
    const auto record_type = static_cast<RecordType>(type);
    // A record of a known type in the wrong stage is damage, never a torn end.
    if (!allowed(record_type, stage, contents.version)) {
      contents.damage = "a record out of its place " + at_byte(position);
      break;
    }
    const std::span payload = record.subspan(kRecordHead, length);
    if (record_type == RecordType::Seal) {
      // The Seal's payload must be its own offset, which is where the plan ends; seal_record is
      // handed that number.
      if (length != kSealPayload || get(payload, 8) != position) {
        contents.damage = "its plan's end is not where it says " + at_byte(position);
        break;
      }
      stage = Stage::Run;
    } else if (record_type == RecordType::End) {
      // End must hold the count of Left records before it.
      if (length != kEndPayload || get32(payload) != count_left(contents.records)) {
        contents.damage = "its end does not count what it holds " + at_byte(position);
        break;
      }
      stage = Stage::Ended;
    } else if (record_type == RecordType::Undoing) {
      // Undoing after End only marks the undo; before End it leaves the run abandoned, where only
      // Unmoved may follow.
      contents.undo_begun = true;
      if (stage == Stage::Run) stage = Stage::Abandoned;
    } else if ((record_type == RecordType::Restoring || record_type == RecordType::Unmoved) &&
               !contents.undo_begun) {
      // Restoring and Unmoved need an Undoing earlier in the journal.
      contents.damage = "a record out of its place " + at_byte(position);
      break;
    } else {
      // Seal, End and Undoing only change the stage and are not kept; every other record is
      // decoded and kept in order.
      Record decoded;
      contents.damage =
          decode(record_type, payload, position, contents.version, contents.records, decoded);
      if (!contents.damage.empty()) break;
      contents.records.push_back(std::move(decoded));
    }
    position += record_size;
  }
  contents.whole_length = position;
  if (tail.error) {
    contents.read_error = tail.error;
  } else if (contents.damage.empty() && stage == Stage::Plan) {
    // Reading that stopped before any Seal, with no damage found, still reports the cut plan; a
    // failed read takes its place.
    contents.damage = ends_inside_plan(position);
  }
  // Only a run whose End was read is finished; an abandoned run is not.
  contents.finished = stage == Stage::Ended;
}

}  // namespace version2

}  // namespace

// Magic from 0, version at 8, system at 12, bytes 16 to 19 left zero, and at 20 the checksum of
// the 20 bytes before it.
std::vector<std::byte> header(System system) {
  std::vector<std::byte> bytes(kHeaderSize);
  put_text(bytes, kMagic);
  put(std::span(bytes).subspan(8), kVersion, 4);
  put(std::span(bytes).subspan(12), static_cast<std::uint32_t>(system), 4);
  put(std::span(bytes).subspan(20), checksum_of(std::span(bytes).first(20)), 4);
  return bytes;
}

// Always written in the current layout, with the modification time at 48 and the path from
// kFileHead.
std::vector<std::byte> file_record(const FileRecord& file) {
  const io::FileBefore& before = file.before;
  std::vector<std::byte> record = record_for(RecordType::File, kFileHead + before.path.size());
  const std::span payload = payload_of(record);
  put(payload, file.number, 4);
  put(payload.subspan(4), before.existed ? 1 : 0, 1);
  put(payload.subspan(8), before.length, 8);
  put(payload.subspan(16), before.mode, 4);
  put_identity(payload.subspan(24), before.identity);
  put(payload.subspan(48), before.modification_time, 8);
  put_text(payload.subspan(kFileHead), before.path);
  seal(record);
  return record;
}

std::vector<std::byte> zeros_record(const ZerosRecord& zeros) {
  std::vector<std::byte> record = record_for(RecordType::Zeros, kZerosPayload);
  const std::span payload = payload_of(record);
  put(payload, zeros.file, 4);
  put(payload.subspan(8), zeros.offset, 8);
  put(payload.subspan(16), zeros.length, 8);
  seal(record);
  return record;
}

std::vector<std::byte> gone_record(const GoneRecord& gone) {
  std::vector<std::byte> record =
      record_for(RecordType::Gone, kGoneHead + gone.path.size() + gone.temporary.size());
  const std::span payload = payload_of(record);
  put(payload, static_cast<std::uint32_t>(gone.kind), 4);
  put(payload.subspan(4), gone.file, 4);
  put(payload.subspan(8), gone.mode, 4);
  // Only the path's length is stored; the temporary name takes the rest of the payload.
  put(payload.subspan(12), gone.path.size(), 4);
  put_identity(payload.subspan(16), gone.identity);
  put_text(payload.subspan(kGoneHead), gone.path);
  put_text(payload.subspan(kGoneHead + gone.path.size()), gone.temporary);
  seal(record);
  return record;
}

std::vector<std::byte> moved_record(const MovedRecord& moved) {
  std::vector<std::byte> record = record_for(RecordType::Moved, kMovedPayload);
  const std::span payload = payload_of(record);
  put(payload, moved.file, 4);
  put(payload.subspan(8), moved.from, 8);
  put(payload.subspan(16), moved.to, 8);
  put(payload.subspan(24), moved.length, 8);
  std::size_t at = kMovedDigests;
  for (const platform::Sha256Digest* digest :
       {&moved.outside_before, &moved.outside_after, &moved.inside_before, &moved.inside_after}) {
    std::memcpy(payload.subspan(at).data(), digest->data(), kDigestSize);
    at += kDigestSize;
  }
  seal(record);
  return record;
}

std::vector<std::byte> unmoved_record(const UnmovedRecord& unmoved) {
  std::vector<std::byte> record = record_for(RecordType::Unmoved, kUnmovedPayload);
  const std::span payload = payload_of(record);
  put(payload, unmoved.file, 4);
  // including goes out as a 4-byte 0 or 1, the only values the reader accepts.
  put(payload.subspan(4), unmoved.including ? 1 : 0, 4);
  put(payload.subspan(8), unmoved.moved, 8);
  seal(record);
  return record;
}

std::vector<std::byte> meant_record(const MeantRecord& meant) {
  std::vector<std::byte> record =
      record_for(RecordType::Meant, kMeantHead + meant.path.size() + meant.temporary.size());
  const std::span payload = payload_of(record);
  put(payload, static_cast<std::uint32_t>(meant.kind), 4);
  put(payload.subspan(4), meant.path.size(), 4);
  put_text(payload.subspan(kMeantHead), meant.path);
  put_text(payload.subspan(kMeantHead + meant.path.size()), meant.temporary);
  seal(record);
  return record;
}

std::vector<std::byte> made_record(const MadeRecord& made) {
  std::vector<std::byte> record = record_for(RecordType::Made, kMadeHead + made.path.size());
  const std::span payload = payload_of(record);
  put(payload, static_cast<std::uint32_t>(made.kind), 4);
  put_identity(payload.subspan(8), made.identity);
  put_text(payload.subspan(kMadeHead), made.path);
  seal(record);
  return record;
}

std::vector<std::byte> left_record(const LeftRecord& left) {
  std::vector<std::byte> record = record_for(RecordType::Left, kLeftHead + left.path.size());
  const std::span payload = payload_of(record);
  put_identity(payload.subspan(8), left.identity);
  put(payload.subspan(32), left.length, 8);
  put(payload.subspan(40), left.change_time, 8);
  put_text(payload.subspan(kLeftHead), left.path);
  seal(record);
  return record;
}

// plan_length must be the offset at which this record will be written, since the reader checks it
// against that.
std::vector<std::byte> seal_record(std::uint64_t plan_length) {
  std::vector<std::byte> record = record_for(RecordType::Seal, kSealPayload);
  put(payload_of(record), plan_length, 8);
  seal(record);
  return record;
}

// left must equal the number of Left records written before this one, as the reader counts them.
std::vector<std::byte> end_record(std::uint32_t left) {
  std::vector<std::byte> record = record_for(RecordType::End, kEndPayload);
  put(payload_of(record), left, 4);
  seal(record);
  return record;
}

std::vector<std::byte> undoing_record() {
  // An Undoing record has no payload: only its head and trailing checksum.
  std::vector<std::byte> record = record_for(RecordType::Undoing, 0);
  seal(record);
  return record;
}

std::vector<std::byte> restoring_record(const RestoringRecord& restoring) {
  std::vector<std::byte> record = record_for(RecordType::Restoring, kIdentitySize);
  put_identity(payload_of(record), restoring.identity);
  seal(record);
  return record;
}

std::vector<std::byte> restored_record(const RestoredRecord& restored) {
  std::vector<std::byte> record = record_for(RecordType::Restored, kRestoredPayload);
  const std::span payload = payload_of(record);
  put_identity(payload, restored.identity);
  put(payload.subspan(24), restored.length, 8);
  put(payload.subspan(32), restored.change_time, 8);
  seal(record);
  return record;
}

// Three ranges, as offsets within the moved length, taken from the shift between source and
// destination. From 10 to 14 with length 8, the shift is 4: {4, 8}, {0, 4}, {4, 8}. From 14 to 10:
// {0, 4}, {4, 8}, {0, 4}. The shift must be less than length, as overlapping ranges make it, or
// length - shift wraps.
MoveParts move_parts(std::uint64_t from, std::uint64_t to, std::uint64_t length) {
  if (to > from) {
    const std::uint64_t shift = to - from;
    return {{length - shift, length}, {0, length - shift}, {shift, length}};
  }
  const std::uint64_t shift = from - to;
  return {{0, shift}, {shift, length}, {0, length - shift}};
}

std::span<const std::byte> part_of(std::span<const std::byte> bytes, const io::ByteRange& range) {
  // The range must lie within bytes; its numbers are narrowed to size_t.
  return bytes.subspan(static_cast<std::size_t>(range.begin),
                       static_cast<std::size_t>(range.length()));
}

platform::Sha256Digest digest_of(std::span<const std::byte> bytes, std::error_code& error) {
  platform::Sha256 hash;
  // A hasher that could not be made gives a zeroed digest along with its error.
  if ((error = hash.error())) return {};
  hash.update(bytes);
  return hash.finish();
}

// A name beside the file: a file in "/d" with digits "123" and number 4 gets "/d/.quilbor-123-4".
// A folder that already ends in a separator gets no second one.
std::string temporary_name(const std::string& path, std::string_view digits, std::uint32_t number) {
  const platform::SplitPath split = platform::split_path(path);
  std::string folder = split.folder;
  if (!platform::is_separator(folder.back())) folder.push_back(platform::kSeparator);
  return folder + ".quilbor-" + std::string(digits) + "-" + std::to_string(number);
}

// The record must already be sized to hold its data after these fields. This fills the head, the
// file number, a zeroed gap at 4 and the offset, then seals the record.
void seal_bytes_record(std::span<std::byte> record, std::uint32_t file, std::uint64_t offset) {
  put_head(record, RecordType::Bytes, record.size() - kRecordHead - kChecksumSize);
  put(record.subspan(kRecordHead), file, 4);
  put(record.subspan(kRecordHead + 4), 0, 4);
  put(record.subspan(kRecordHead + 8), offset, 8);
  seal(record);
}

bool is_all_zeros(std::span<const std::byte> bytes) {
  // The leading 16 bytes must be zero first; then an overlapping memcmp shows each byte equal to
  // the one 16 before it, so the zeros carry through all of them. For 40 bytes, bytes 0 to 23 are
  // compared with bytes 16 to 39.
  constexpr std::size_t kLead = 16;
  const std::size_t lead = std::min(bytes.size(), kLead);
  if (std::ranges::any_of(bytes.first(lead), [](std::byte b) { return b != std::byte{0}; })) {
    return false;
  }
  // Zeros at the front, and every byte equal to the one kLead before it.
  return bytes.size() <= kLead ||
         std::memcmp(bytes.data(), bytes.data() + kLead, bytes.size() - kLead) == 0;
}

bool begins_as_journal(io::Files& files, io::OpenFile& file) {
  std::array<std::byte, 8> magic;
  // A failed read counts as not a journal.
  return !read_exactly(files, file, 0, magic) && text_of(magic) == kMagic;
}

Contents read_journal(io::Disk& disk, io::OpenFile& journal) {
  Contents contents;
  const platform::PathStatus status = disk.status_of(journal);
  if (status.error) {
    contents.read_error = status.error;
    return contents;
  }
  // A file shorter than the header, or with other magic, is not a journal. A known magic with an
  // unknown version or a failing header checksum is a damaged journal, and the version is checked
  // before the checksum.
  std::array<std::byte, kHeaderSize> head;
  if (status.size < kHeaderSize) {
    contents.not_a_journal = true;
    return contents;
  }
  if ((contents.read_error = read_exactly(disk, journal, 0, head))) return contents;
  if (text_of(std::span(head).first(kMagic.size())) != kMagic) {
    contents.not_a_journal = true;
    return contents;
  }
  contents.version = get32(std::span(head).subspan(8));
  if (contents.version < 1 || contents.version > kVersion) {
    contents.damage = "journal version " + std::to_string(contents.version) + " is not known";
    return contents;
  }
  if (get32(std::span(head).subspan(20)) != checksum_of(std::span(head).first(20))) {
    contents.damage = "its header fails its checksum";
    return contents;
  }
  contents.system = static_cast<System>(get32(std::span(head).subspan(12)));
  if (contents.version == 1) {
    version1::read_records(disk, journal, status.size, contents);
  } else {
    version2::read_records(disk, journal, status.size, contents);
  }
  // A caller gets records only from contents that can be played back.
  if (!contents.can_be_played_back()) contents.records.clear();
  if (contents.version < 3) names_to_names_form(contents.records);
  return contents;
}

}  // namespace quilbor::journal::format
