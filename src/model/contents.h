// What a regular file of a dry run holds as the run leaves it so far, told
// as pieces: bytes the files held before the run, zeros, sums of two such
// stretches, or bytes that only a run that moves them would know. A dry run
// moves no data, yet from these it can read what an earlier line left, as a
// check after the changes needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <system_error>
#include <variant>

namespace quilbor::model {

struct SumParts;

// Bytes that the file numbered `file` of the model held from `position` on
// before the run; the disk still holds them, since a dry run changes
// nothing.
struct BytesBefore {
  std::size_t file = 0;
  std::uint64_t position = 0;
};

struct Zeros {};

// Bytes written from a buffer the model never saw.
struct Unknown {};

// The bytes of its parts from `position` on, each byte of the one with the
// byte at the same place of the other added, modulo 256.
struct Sum {
  std::shared_ptr<const SumParts> parts;
  std::uint64_t position = 0;
};

struct Piece {
  std::uint64_t length = 0;
  std::variant<BytesBefore, Zeros, Unknown, Sum> source;
};

struct Contents {
  // By where each piece begins; the pieces follow one another from 0 to
  // the end of the file.
  std::map<std::uint64_t, Piece> by_begin;
};

struct SumParts {
  Contents bytes;
  Contents addends;
};

std::uint64_t length_of(const Contents& contents);

// The whole of the file numbered `file`, as it was before the run.
Contents bytes_before(std::size_t file, std::uint64_t length);

// The `length` bytes from `position` on, which lie within the file.
Contents part_of(const Contents& contents, std::uint64_t position, std::uint64_t length);

// Bytes of `addends` added to `bytes`, of the same length.
Contents sum(Contents bytes, Contents addends);

// Writes the piece, or the bytes, over the file from `position` on, zeros
// between its end and `position`.
void put(Contents& contents, std::uint64_t position, Piece piece);
void put(Contents& contents, std::uint64_t position, const Contents& bytes);

// Writes `length` bytes of `from` from `from_position` on over `to` from
// `to_position` on, as through a buffer: the two may be one file, and the
// ranges may overlap.
void copy_part(const Contents& from, std::uint64_t from_position, Contents& to,
               std::uint64_t to_position, std::uint64_t length);

// Cuts the file to `length` bytes, or fills it out with zeros.
void set_length(Contents& contents, std::uint64_t length);

// Whether any of the `length` bytes from `position` on is unknown.
bool holds_unknown(const Contents& contents, std::uint64_t position, std::uint64_t length);

// Reads `into.size()` bytes of a file as it was before the run.
using ReadBefore =
    std::function<std::error_code(std::size_t file, std::uint64_t position, std::span<std::byte>)>;

// Reads `into.size()` bytes from `position` on, none of them unknown, that
// lie within the file.
std::error_code read_contents(const Contents& contents, std::uint64_t position,
                              std::span<std::byte> into, const ReadBefore& read_before);

}  // namespace quilbor::model
