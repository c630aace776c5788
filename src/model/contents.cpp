#include "model/contents.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "io/files.h"

namespace quilbor::model {
namespace {

Contents single(std::uint64_t length, decltype(Piece::source) source) {
  Contents contents;
  if (length > 0) contents.by_begin.emplace(0, Piece{length, std::move(source)});
  return contents;
}

// The piece from `offset` bytes into it on.
Piece advanced(const Piece& piece, std::uint64_t offset) {
  Piece rest{piece.length - offset, piece.source};
  if (auto* before = std::get_if<BytesBefore>(&rest.source)) before->position += offset;
  if (auto* summed = std::get_if<Sum>(&rest.source)) summed->position += offset;
  return rest;
}

// Whether one piece can hold `first` and then `second`: a file's bytes
// before the run that follow one another, or runs of zeros or of unknown
// bytes, as passes of one line leave them.
bool follows_on(const Piece& first, const Piece& second) {
  if (first.source.index() != second.source.index()) return false;
  const auto* before = std::get_if<BytesBefore>(&first.source);
  if (before == nullptr) return !std::holds_alternative<Sum>(first.source);
  const auto& next = std::get<BytesBefore>(second.source);
  return before->file == next.file && before->position + first.length == next.position;
}

// Makes a piece begin at `position`, where one holds it.
void split_at(Contents& contents, std::uint64_t position) {
  const auto after = contents.by_begin.upper_bound(position);
  if (after == contents.by_begin.begin()) return;
  const auto at = std::prev(after);
  Piece& piece = at->second;
  if (at->first == position || at->first + piece.length <= position) return;
  const std::uint64_t offset = position - at->first;
  contents.by_begin.emplace_hint(after, position, advanced(piece, offset));
  piece.length = offset;
}

// Joins the pieces that meet at `position`, where one follows on from the
// other.
void join_at(Contents& contents, std::uint64_t position) {
  const auto second = contents.by_begin.find(position);
  if (second == contents.by_begin.end() || second == contents.by_begin.begin()) return;
  const auto first = std::prev(second);
  if (!follows_on(first->second, second->second)) return;
  first->second.length += second->second.length;
  contents.by_begin.erase(second);
}

// Calls `visit(piece, begin, from, to)` for each piece that holds any of
// [position, end), with the part of it that lies there; stops at the first
// that gives an error.
template <typename Visit>
std::error_code each_piece(const Contents& contents, std::uint64_t position, std::uint64_t end,
                           Visit visit) {
  auto at = contents.by_begin.upper_bound(position);
  if (at != contents.by_begin.begin()) --at;
  for (; at != contents.by_begin.end() && at->first < end; ++at) {
    const std::uint64_t from = std::max(at->first, position);
    const std::uint64_t to = std::min(at->first + at->second.length, end);
    if (from >= to) continue;
    if (const std::error_code error = visit(at->second, at->first, from, to)) return error;
  }
  return {};
}

}  // namespace

std::uint64_t length_of(const Contents& contents) {
  if (contents.by_begin.empty()) return 0;
  const auto& [begin, piece] = *contents.by_begin.rbegin();
  return begin + piece.length;
}

Contents bytes_before(std::size_t file, std::uint64_t length) {
  return single(length, BytesBefore{file, 0});
}

Contents zeros(std::uint64_t length) { return single(length, Zeros{}); }

Contents unknown(std::uint64_t length) { return single(length, Unknown{}); }

Contents sum(Contents bytes, Contents addends) {
  const std::uint64_t length = length_of(bytes);
  if (holds_unknown(bytes, 0, length) || holds_unknown(addends, 0, length)) {
    return unknown(length);
  }
  if (addends.by_begin.size() == 1 &&
      std::holds_alternative<Zeros>(addends.by_begin.begin()->second.source)) {
    return bytes;
  }
  return single(length, Sum{std::make_shared<const Contents>(std::move(bytes)),
                            std::make_shared<const Contents>(std::move(addends)), 0});
}

Contents part_of(const Contents& contents, std::uint64_t position, std::uint64_t length) {
  Contents part;
  each_piece(contents, position, position + length,
             [&](const Piece& piece, std::uint64_t begin, std::uint64_t from, std::uint64_t to) {
               Piece taken = advanced(piece, from - begin);
               taken.length = to - from;
               part.by_begin.emplace_hint(part.by_begin.end(), from - position, std::move(taken));
               return std::error_code();
             });
  return part;
}

void put(Contents& contents, std::uint64_t position, const Contents& bytes) {
  const std::uint64_t length = length_of(bytes);
  if (length == 0) return;
  const std::uint64_t old_end = length_of(contents);
  if (position > old_end) {
    contents.by_begin.emplace(old_end, Piece{position - old_end, Zeros{}});
    join_at(contents, old_end);
  }
  const std::uint64_t end = position + length;
  split_at(contents, position);
  split_at(contents, end);
  contents.by_begin.erase(contents.by_begin.lower_bound(position),
                          contents.by_begin.lower_bound(end));
  for (const auto& [begin, piece] : bytes.by_begin) {
    contents.by_begin.emplace(position + begin, piece);
  }
  join_at(contents, position);
  join_at(contents, end);
}

void set_length(Contents& contents, std::uint64_t length) {
  const std::uint64_t old_end = length_of(contents);
  if (length > old_end) return put(contents, old_end, zeros(length - old_end));
  split_at(contents, length);
  contents.by_begin.erase(contents.by_begin.lower_bound(length), contents.by_begin.end());
}

bool holds_unknown(const Contents& contents, std::uint64_t position, std::uint64_t length) {
  const std::error_code found =
      each_piece(contents, position, position + length,
                 [](const Piece& piece, std::uint64_t, std::uint64_t, std::uint64_t) {
                   return std::holds_alternative<Unknown>(piece.source)
                              ? std::make_error_code(std::errc::invalid_argument)
                              : std::error_code();
                 });
  return static_cast<bool>(found);
}

std::error_code read_contents(const Contents& contents, std::uint64_t position,
                              std::span<std::byte> into, const ReadBefore& read_before) {
  return each_piece(
      contents, position, position + into.size(),
      [&](const Piece& piece, std::uint64_t begin, std::uint64_t from,
          std::uint64_t to) -> std::error_code {
        const std::span<std::byte> part = into.subspan(from - position, to - from);
        const std::uint64_t offset = from - begin;
        if (const auto* before = std::get_if<BytesBefore>(&piece.source)) {
          return read_before(before->file, before->position + offset, part);
        }
        if (std::holds_alternative<Zeros>(piece.source)) {
          std::ranges::fill(part, std::byte{0});
          return {};
        }
        const auto* summed = std::get_if<Sum>(&piece.source);
        if (summed == nullptr) return std::make_error_code(std::errc::invalid_argument);
        const std::uint64_t at = summed->position + offset;
        if (const std::error_code error = read_contents(*summed->bytes, at, part, read_before)) {
          return error;
        }
        const auto addends = std::make_unique_for_overwrite<std::byte[]>(part.size());
        const std::span<std::byte> addend_bytes(addends.get(), part.size());
        if (const std::error_code error =
                read_contents(*summed->addends, at, addend_bytes, read_before)) {
          return error;
        }
        io::add_into(part, addend_bytes);
        return {};
      });
}

}  // namespace quilbor::model
