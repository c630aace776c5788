/*
 * Encodes the journal's header and records as little-endian fields sealed with a CRC-32C, and
 * reads a whole journal back, checking each record in turn. Writers get a zeroed record from
 * record_for, or fill a reused buffer in place, and then call seal, whose checksum covers
 * everything but the last four bytes. read_journal walks the records after the header through one
 * buffer sized for the largest record. It tells a torn end (a cut record or a zero-filled tail)
 * from damage, and on damage drops every record it decoded. A Bytes record is accepted only after
 * a File record with the same number.
 */
#include "fileio/journal_format.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "fileio/crc32c.h"

namespace quilbor::journal_format {
namespace {

// Stores the low `width` bytes of value, least significant first: value 0x0102 at width 2 gives
// the bytes 02 01, and any higher bits are dropped.
void put(std::span<std::byte> into, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) into[i] = static_cast<std::byte>(value >> (8 * i));
}

// The inverse of put: bytes 02 01 at width 2 give 0x0102.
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

// A record around `payload_length` bytes, its type and length in place.
std::vector<std::byte> record_for(RecordType type, std::size_t payload_length) {
  // Head, payload and checksum in one buffer, zero-filled, so the caller only writes the payload
  // fields.
  std::vector<std::byte> record(kRecordHead + payload_length + kChecksumSize);
  put(record, static_cast<std::uint32_t>(type), 4);
  // The length counts the payload alone: a Folder record for a 10-byte path is 8 + 10 + 4 = 22
  // bytes long and says 10.
  put(std::span(record).subspan(4), payload_length, 4);
  return record;
}

void seal(std::span<std::byte> record) {
  // The checksum covers type, length and payload, and lies in the last four bytes; for the 24-byte
  // header it covers bytes 0 to 19 and lies at 20.
  const std::size_t body = record.size() - kChecksumSize;
  put(record.subspan(body), checksum_of(record.first(body)), 4);
}

std::string text_of(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Reads exactly `into.size()` bytes at `position`, or says it could not.
bool read_fully(platform::File& journal, std::uint64_t position, std::span<std::byte> into) {
  while (!into.empty()) {
    const platform::IoResult got = platform::read(journal, position, into);
    // A read of zero bytes means the file ended before `into` was full; returning false stops the
    // loop from spinning.
    if (got.error || got.bytes == 0) return false;
    into = into.subspan(got.bytes);
    position += got.bytes;
  }
  return true;
}

// A power cut can leave a journal longer than what was written to it, the
// rest zeros: such an end is torn, not damaged.
bool only_zeros_from(platform::File& journal, std::uint64_t position, std::uint64_t size) {
  // One 64 KiB block is reused, so a long zero tail is checked without being read into memory at
  // once.
  std::vector<std::byte> block(0x10000);
  while (position < size) {
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - position));
    if (!read_fully(journal, position, std::span(block).first(length))) return false;
    if (std::ranges::any_of(std::span(block).first(length),
                            [](std::byte b) { return b != std::byte{0}; })) {
      return false;
    }
    position += length;
  }
  return true;
}

std::string at_byte(std::uint64_t position) { return "at byte " + std::to_string(position); }

// The record's payload as what it describes, or why it describes nothing.
std::string decode(RecordType type, std::span<const std::byte> payload, std::uint64_t position,
                   const std::vector<Record>& earlier, Record& record) {
  switch (type) {
    case RecordType::File: {
      // Payload layout: number at 0, the existed flag at 4 (any nonzero byte counts as true), old
      // length at 8, old mode at 16, and the path from 20 to the end.
      if (payload.size() < 20) return "a file record too short " + at_byte(position);
      record = FileRecord{get32(payload), payload[4] != std::byte{0}, get(payload.subspan(8), 8),
                          get32(payload.subspan(16)), text_of(payload.subspan(20))};
      return {};
    }
    case RecordType::Bytes: {
      if (payload.size() < kBytesHead) return "a bytes record too short " + at_byte(position);
      const std::uint32_t file = get32(payload);
      // A Bytes record must follow the File record of its number; the same bytes in any other
      // order are damage.
      const bool known = std::ranges::any_of(earlier, [file](const Record& r) {
        const auto* f = std::get_if<FileRecord>(&r);
        return f != nullptr && f->number == file;
      });
      if (!known) return "bytes of an unknown file " + at_byte(position);
      // The old bytes stay in the journal, and only where they lie is kept: for a record at 24
      // they start at 24 + 8 + 16 = 48.
      record = BytesRecord{file, get(payload.subspan(8), 8), position + kRecordHead + kBytesHead,
                           static_cast<std::uint32_t>(payload.size() - kBytesHead)};
      return {};
    }
    case RecordType::Folder:
      record = FolderRecord{text_of(payload)};
      return {};
  }
  // read_journal rejects unknown types before decoding, so this return only covers a type outside
  // the switch.
  return "an unknown record " + at_byte(position);
}

}  // namespace

std::vector<std::byte> header(System system) {
  // Magic at 0, version at 8, system at 12, zero bytes from 16 to 19, and the checksum that seal
  // writes at 20.
  std::vector<std::byte> bytes(kHeaderSize);
  std::memcpy(bytes.data(), kMagic.data(), kMagic.size());
  put(std::span(bytes).subspan(8), kVersion, 4);
  put(std::span(bytes).subspan(12), static_cast<std::uint32_t>(system), 4);
  seal(bytes);
  return bytes;
}

std::vector<std::byte> file_record(const FileRecord& file) {
  // Bytes 5 to 7 of the payload stay zero from the buffer's initial zero fill.
  std::vector<std::byte> record = record_for(RecordType::File, 20 + file.path.size());
  const std::span payload = std::span(record).subspan(kRecordHead);
  put(payload, file.number, 4);
  put(payload.subspan(4), file.existed ? 1 : 0, 1);
  put(payload.subspan(8), file.old_length, 8);
  put(payload.subspan(16), file.old_mode, 4);
  std::memcpy(payload.subspan(20).data(), file.path.data(), file.path.size());
  seal(record);
  return record;
}

std::vector<std::byte> folder_record(const FolderRecord& folder) {
  std::vector<std::byte> record = record_for(RecordType::Folder, folder.path.size());
  std::memcpy(record.data() + kRecordHead, folder.path.data(), folder.path.size());
  seal(record);
  return record;
}

// The buffer is reused for each record, so every field around the old bytes is rewritten,
// including the four zero bytes; a buffer of 28 + 100 bytes gets the length 116.
void seal_bytes_record(std::span<std::byte> record, std::uint32_t file, std::uint64_t offset) {
  put(record, static_cast<std::uint32_t>(RecordType::Bytes), 4);
  put(record.subspan(4), record.size() - kRecordHead - kChecksumSize, 4);
  put(record.subspan(kRecordHead), file, 4);
  put(record.subspan(kRecordHead + 4), 0, 4);
  put(record.subspan(kRecordHead + 8), offset, 8);
  seal(record);
}

Contents read_journal(platform::File& journal) {
  Contents contents;
  // The walk ends at the size the file had when it was opened.
  const std::uint64_t size = journal.size_when_opened();
  // Large enough for a record of kMostPayload, the largest the loop accepts, so every record fits.
  std::vector<std::byte> buffer(kRecordHead + kMostPayload + kChecksumSize);
  const std::span head = std::span(buffer).first(kHeaderSize);
  // Too short for even the header: the run stopped while writing it, so the journal is torn and
  // holds no records.
  if (size < kHeaderSize) {
    contents.torn = true;
    return contents;
  }
  if (!read_fully(journal, 0, head)) {
    contents.damage = "cannot be read";
    return contents;
  }
  if (text_of(head.first(kMagic.size())) != kMagic) {
    contents.damage = "not a Quilbor journal";
    return contents;
  }
  // The checksum is checked before the version, so a header cut short by zero fill counts as torn
  // rather than as an unknown version.
  if (get32(head.subspan(20)) != checksum_of(head.first(20))) {
    contents.torn = only_zeros_from(journal, kHeaderSize, size);
    if (!contents.torn) contents.damage = "its header fails its checksum";
    return contents;
  }
  if (get32(head.subspan(8)) != kVersion) {
    contents.damage = "journal version " + std::to_string(get32(head.subspan(8))) + " is not known";
    return contents;
  }
  contents.system = static_cast<System>(get32(head.subspan(12)));
  std::uint64_t position = kHeaderSize;
  while (position < size) {
    const std::uint64_t remaining = size - position;
    const std::span record_head = std::span(buffer).first(kRecordHead);
    // Fewer than 12 bytes cannot hold even a record with an empty payload.
    if (remaining < kRecordHead + kChecksumSize || !read_fully(journal, position, record_head)) {
      contents.torn = true;
      break;
    }
    const auto type = static_cast<RecordType>(get32(record_head));
    const std::uint32_t length = get32(record_head.subspan(4));
    const bool known_type =
        type == RecordType::File || type == RecordType::Bytes || type == RecordType::Folder;
    // A zero-filled tail arrives here, since it reads as type 0; only when non-zero bytes follow
    // is the journal damaged.
    if (!known_type || length > kMostPayload) {
      contents.torn = only_zeros_from(journal, position, size);
      if (!contents.torn) contents.damage = "an unknown record " + at_byte(position);
      break;
    }
    const std::uint64_t record_size = kRecordHead + length + kChecksumSize;
    // The record runs past the end of the file: it was still being appended.
    if (record_size > remaining) {
      contents.torn = true;
      break;
    }
    const std::span record = std::span(buffer).first(static_cast<std::size_t>(record_size));
    if (!read_fully(journal, position, record)) {
      contents.damage = "cannot be read " + at_byte(position);
      break;
    }
    const std::size_t body = record.size() - kChecksumSize;
    if (get32(record.subspan(body)) != checksum_of(record.first(body))) {
      // Only the bytes after this record are checked, so a bad last record followed by zeros alone
      // counts as torn.
      contents.torn = only_zeros_from(journal, position + record_size, size);
      if (!contents.torn) contents.damage = "a record fails its checksum " + at_byte(position);
      break;
    }
    Record decoded;
    // A record that passes its checksum but cannot be decoded is damage, never a torn end.
    contents.damage =
        decode(type, record.subspan(kRecordHead, length), position, contents.records, decoded);
    if (!contents.damage.empty()) break;
    contents.records.push_back(std::move(decoded));
    position += record_size;
  }
  // A damaged journal gives no records, so none of it can be played back; a torn one keeps every
  // record before its torn end.
  if (!contents.damage.empty()) contents.records.clear();
  return contents;
}

}  // namespace quilbor::journal_format
