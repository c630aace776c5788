/*
 * Models a file's contents as a map from start offset to Piece. Each piece gives the source of its
 * bytes: bytes at some position of a file as it was before the run, zeros, unknown bytes, or a Sum
 * of two other Contents. Edits keep the pieces end to end from offset 0, so the last piece's end
 * is the length. put, copy_part and set_length split pieces at the edit's edges with split_at,
 * erase the pieces inside, insert the new ones, and join neighbours that follow on. read_contents
 * turns pieces into real bytes, using read_before for file bytes and recursing into sums.
 */
#include "model/contents.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "io/files.h"

namespace quilbor::model {
namespace {

using Pieces = std::map<std::uint64_t, Piece>;

// The piece from `offset` bytes into it on.
Piece advanced(const Piece& piece, std::uint64_t offset) {
  // Only BytesBefore and Sum sources carry a position. For example, a BytesBefore piece at file 2,
  // position 10, of length 100, advanced by 30, becomes length 70 at position 40.
  Piece rest{piece.length - offset, piece.source};
  if (auto* before = std::get_if<BytesBefore>(&rest.source)) before->position += offset;
  if (auto* summed = std::get_if<Sum>(&rest.source)) summed->position += offset;
  return rest;
}

// Whether one piece can hold `first` and then `second`: a file's bytes
// before the run that follow one another, or runs of zeros or of unknown
// bytes, as passes of one line leave them.
bool follows_on(const Piece& first, const Piece& second) {
  // Pieces of different kinds never join.
  if (first.source.index() != second.source.index()) return false;
  const auto* before = std::get_if<BytesBefore>(&first.source);
  // Runs of zeros or of unknown bytes always join, but Sum pieces never do, even when they are
  // contiguous within the same parts.
  if (before == nullptr) return !std::holds_alternative<Sum>(first.source);
  const auto& next = std::get<BytesBefore>(second.source);
  // For example, a piece at file 1, position 0, of length 50 joins a following piece at file 1,
  // position 50.
  return before->file == next.file && before->position + first.length == next.position;
}

// Makes a piece begin at `position`, which lies within the file or at its
// end, and gives the first piece from there on.
Pieces::iterator split_at(Pieces& pieces, std::uint64_t position) {
  // The piece that holds `position`, if any, is the one just before the first piece that begins
  // after it.
  const auto after = pieces.upper_bound(position);
  if (after == pieces.begin()) return after;
  const auto at = std::prev(after);
  if (at->first == position) return at;
  // When `position` is at or past the end of the last piece, there is nothing to split and the end
  // iterator comes back.
  if (at->first + at->second.length <= position) return after;
  const std::uint64_t offset = position - at->first;
  // For example, a piece at 100 of length 50, split at 120, becomes a piece at 100 of length 20
  // and a piece at 120 of length 30.
  const auto rest = pieces.emplace_hint(after, position, advanced(at->second, offset));
  at->second.length = offset;
  return rest;
}

// Joins the piece at `second` to the one before it, where it follows on
// from it.
void join_with_previous(Pieces& pieces, Pieces::iterator second) {
  if (second == pieces.end() || second == pieces.begin()) return;
  const auto first = std::prev(second);
  if (!follows_on(first->second, second->second)) return;
  first->second.length += second->second.length;
  pieces.erase(second);
}

// Takes out the `length` bytes from `position` on, zeros between the end
// and `position` first, and gives where their pieces went.
Pieces::iterator clear(Contents& contents, std::uint64_t position, std::uint64_t length) {
  Pieces& pieces = contents.by_begin;
  const std::uint64_t old_end = length_of(contents);
  if (position > old_end) {
    join_with_previous(
        pieces, pieces.emplace_hint(pieces.end(), old_end, Piece{position - old_end, Zeros{}}));
  }
  // Both edges are split before erasing, so bytes outside the range survive. The iterator that
  // erase returns serves callers as the insertion hint.
  const auto first = split_at(pieces, position);
  const auto last = split_at(pieces, position + length);
  return pieces.erase(first, last);
}

// Calls `visit(piece, begin, from, to)` for each piece that holds any of
// [position, end), with the part of it that lies there; stops at the first
// that gives an error.
template <typename Visit>
std::error_code each_piece(const Contents& contents, std::uint64_t position, std::uint64_t end,
                           Visit visit) {
  auto at = contents.by_begin.upper_bound(position);
  // The scan starts at the piece that may hold `position`, not at the first piece after it.
  if (at != contents.by_begin.begin()) --at;
  for (; at != contents.by_begin.end() && at->first < end; ++at) {
    const std::uint64_t from = std::max(at->first, position);
    const std::uint64_t to = std::min(at->first + at->second.length, end);
    // This skips a piece whose part in the range is empty, such as a piece that ends before
    // `position`.
    if (from >= to) continue;
    if (const std::error_code error = visit(at->second, at->first, from, to)) return error;
  }
  return {};
}

// Calls `place(begin, piece)` for the part of each piece of `from` that
// lies in the `length` bytes from `position` on, `begin` counted from
// `position`.
template <typename Place>
void take_part(const Contents& from, std::uint64_t position, std::uint64_t length, Place place) {
  each_piece(from, position, position + length,
             [&](const Piece& piece, std::uint64_t begin, std::uint64_t part_begin,
                 std::uint64_t part_end) {
               // For example, a piece at 100 whose part runs from 130 to 140 is advanced by 30 and
               // given length 10.
               Piece taken = advanced(piece, part_begin - begin);
               taken.length = part_end - part_begin;
               place(part_begin - position, std::move(taken));
               return std::error_code();
             });
}

}  // namespace

std::uint64_t length_of(const Contents& contents) {
  if (contents.by_begin.empty()) return 0;
  const auto& [begin, piece] = *contents.by_begin.rbegin();
  return begin + piece.length;
}

Contents bytes_before(std::size_t file, std::uint64_t length) {
  Contents contents;
  // A zero length gives empty contents, never a piece of length zero.
  if (length > 0) contents.by_begin.emplace(0, Piece{length, BytesBefore{file, 0}});
  return contents;
}

Contents part_of(const Contents& contents, std::uint64_t position, std::uint64_t length) {
  Contents part;
  take_part(contents, position, length, [&](std::uint64_t begin, Piece piece) {
    // The parts arrive in ascending order, so the end is always the right hint.
    part.by_begin.emplace_hint(part.by_begin.end(), begin, std::move(piece));
  });
  return part;
}

Contents sum(Contents bytes, Contents addends) {
  const std::uint64_t length = length_of(bytes);
  Contents summed;
  if (length == 0) return summed;
  // Any unknown byte in either input makes the whole sum one unknown piece.
  if (holds_unknown(bytes, 0, length) || holds_unknown(addends, 0, length)) {
    summed.by_begin.emplace(0, Piece{length, Unknown{}});
  } else if (addends.by_begin.size() == 1 &&
             std::holds_alternative<Zeros>(addends.by_begin.begin()->second.source)) {
    return bytes;
  } else {
    // The shared parts stay shared by every piece later split off this one.
    auto parts = std::make_shared<const SumParts>(std::move(bytes), std::move(addends));
    summed.by_begin.emplace(0, Piece{length, Sum{std::move(parts), 0}});
  }
  return summed;
}

void put(Contents& contents, std::uint64_t position, Piece piece) {
  if (piece.length == 0) return;
  const std::uint64_t end = position + piece.length;
  const auto after = clear(contents, position, piece.length);
  join_with_previous(contents.by_begin,
                     contents.by_begin.emplace_hint(after, position, std::move(piece)));
  join_with_previous(contents.by_begin, contents.by_begin.find(end));
}

void put(Contents& contents, std::uint64_t position, const Contents& bytes) {
  const std::uint64_t length = length_of(bytes);
  if (length == 0) return;
  const auto after = clear(contents, position, length);
  for (const auto& [begin, piece] : bytes.by_begin) {
    // The inserted pieces keep their own boundaries; only the two edges are joined below.
    contents.by_begin.emplace_hint(after, position + begin, piece);
  }
  join_with_previous(contents.by_begin, contents.by_begin.find(position));
  join_with_previous(contents.by_begin, contents.by_begin.find(position + length));
}

void copy_part(const Contents& from, std::uint64_t from_position, Contents& to,
               std::uint64_t to_position, std::uint64_t length) {
  if (length == 0) return;
  // When copying within one Contents, the bytes are taken out first, because clear would erase
  // pieces that the copy still has to read.
  if (&from == &to) return put(to, to_position, part_of(from, from_position, length));
  const auto after = clear(to, to_position, length);
  take_part(from, from_position, length, [&](std::uint64_t begin, Piece piece) {
    to.by_begin.emplace_hint(after, to_position + begin, std::move(piece));
  });
  join_with_previous(to.by_begin, to.by_begin.find(to_position));
  join_with_previous(to.by_begin, to.by_begin.find(to_position + length));
}

void set_length(Contents& contents, std::uint64_t length) {
  const std::uint64_t old_end = length_of(contents);
  // Growing appends a zero run, while shrinking splits the piece at `length` and drops everything
  // from there on.
  if (length > old_end) return put(contents, old_end, Piece{length - old_end, Zeros{}});
  contents.by_begin.erase(split_at(contents.by_begin, length), contents.by_begin.end());
}

bool holds_unknown(const Contents& contents, std::uint64_t position, std::uint64_t length) {
  const std::error_code found =
      each_piece(contents, position, position + length,
                 [](const Piece& piece, std::uint64_t, std::uint64_t, std::uint64_t) {
                   // The error code is used only as a stop signal: each_piece stops at the first
                   // unknown piece, and any error means one was found.
                   return std::holds_alternative<Unknown>(piece.source)
                              ? std::make_error_code(std::errc::invalid_argument)
                              : std::error_code();
                 });
  return static_cast<bool>(found);
}

std::error_code read_contents(const Contents& contents, std::uint64_t position,
                              std::span<std::byte> into, const ReadBefore& read_before) {
  return each_piece(contents, position, position + into.size(),
                    [&](const Piece& piece, std::uint64_t begin, std::uint64_t from,
                        std::uint64_t to) -> std::error_code {
                      // `from` and `to` lie within the range, so the subspan stays inside `into`.
                      const std::span<std::byte> part =
                          into.subspan(static_cast<std::size_t>(from - position),
                                       static_cast<std::size_t>(to - from));
                      const std::uint64_t offset = from - begin;
                      if (const auto* before = std::get_if<BytesBefore>(&piece.source)) {
                        return read_before(before->file, before->position + offset, part);
                      }
                      if (std::holds_alternative<Zeros>(piece.source)) {
                        std::ranges::fill(part, std::byte{0});
                        return {};
                      }
                      const auto* summed = std::get_if<Sum>(&piece.source);
                      // Unknown bytes cannot be read, so they fail with invalid_argument.
                      if (summed == nullptr)
                        return std::make_error_code(std::errc::invalid_argument);
                      // The bytes side is read straight into `part`, the addends into a scratch
                      // buffer, and io::add_into then adds the two together.
                      const std::uint64_t at = summed->position + offset;
                      if (const std::error_code error =
                              read_contents(summed->parts->bytes, at, part, read_before)) {
                        return error;
                      }
                      // The scratch buffer is left uninitialized, because read_contents fills
                      // every byte of it before it is used.
                      const auto addends = std::make_unique_for_overwrite<std::byte[]>(part.size());
                      const std::span<std::byte> addend_bytes(addends.get(), part.size());
                      if (const std::error_code error = read_contents(summed->parts->addends, at,
                                                                      addend_bytes, read_before)) {
                        return error;
                      }
                      io::add_into(part, addend_bytes);
                      return {};
                    });
}

}  // namespace quilbor::model
