/*
 * Splits a script line into fields separated by white space, in a fixed order for each kind of
 * line. Words go into strings and hexadecimal numbers into 64-bit fields of a ScriptLine. Each
 * scan function hands scan_fields its list of destinations, and scanning stops at the first field
 * that cannot be read, leaving later destinations as they were. The ScanResult counts the fields
 * filled and names the first number too wide for 64 bits. An expect line also turns its last word
 * into a SHA-256 digest.
 */
#include "script/line_scanner.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <variant>

namespace quilbor {
namespace {

bool is_space(char c) {
  // The same six characters as C's isspace in the "C" locale.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A digest written as 64 hexadecimal digits, letters in either case.
std::optional<platform::Sha256Digest> digest_of_word(std::string_view word) {
  platform::Sha256Digest digest;
  // Two digits per byte, so a word of any other length is no digest.
  if (word.size() != 2 * digest.size()) return std::nullopt;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = hex_digit_value(word[2 * i]);
    const int low = hex_digit_value(word[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "aF" gives 10 * 16 + 15 = 175.
    digest[i] = static_cast<std::byte>(high * 16 + low);
  }
  return digest;
}

// Reads the scan's fields off the front of a line, as "%s" and "%X" do.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : text_(text) {}

  std::optional<std::string_view> word() {
    skip_space();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !is_space(text_[pos_])) ++pos_;
    // Nothing but white space is left, so there is no word and scan_fields stops here.
    if (pos_ == start) return std::nullopt;
    return text_.substr(start, pos_ - start);
  }

  struct Number {
    std::uint64_t value;
    bool too_wide;
    std::string_view text;
  };

  // An optional sign, an optional 0x, then hexadecimal digits; a minus sign
  // gives the two's complement.
  std::optional<Number> hex_number() {
    skip_space();
    const std::size_t start = pos_;
    std::size_t at = pos_;
    const bool negative = at < text_.size() && text_[at] == '-';
    if (at < text_.size() && (text_[at] == '-' || text_[at] == '+')) ++at;
    // "0x" without a digit behind it is the number 0 followed by an x.
    if (at + 2 < text_.size() && text_[at] == '0' &&
        (text_[at + 1] == 'x' || text_[at + 1] == 'X') && hex_digit_value(text_[at + 2]) >= 0) {
      at += 2;
    }
    // A lone sign or no digit at all reads nothing: pos_ stays where it was.
    if (at >= text_.size() || hex_digit_value(text_[at]) < 0) return std::nullopt;
    std::uint64_t value = 0;
    bool too_wide = false;
    for (; at < text_.size() && hex_digit_value(text_[at]) >= 0; ++at) {
      // A seventeenth digit that is not a leading zero has no room.
      too_wide = too_wide || (value >> 60) != 0;
      value = (value << 4) | static_cast<std::uint64_t>(hex_digit_value(text_[at]));
    }
    pos_ = at;
    // Unsigned wrap-around: "-1" gives 0xFFFFFFFFFFFFFFFF.
    if (negative) value = 0 - value;
    // The text keeps its sign and 0x, so "-5" and "0x5" do not look decimal.
    return Number{value, too_wide, text_.substr(start, at - start)};
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// A number of the line, and where to say whether the script wrote it in
// decimal digits alone.
struct NumberField {
  std::uint64_t* value;
  // Null where the caller has no use for it, as for the fill byte.
  bool* looks_decimal = nullptr;
};

using Destination = std::variant<std::string*, NumberField>;

bool has_decimal_digits_alone(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

ScanResult scan_fields(std::string_view text, std::initializer_list<Destination> fields) {
  FieldReader reader(text);
  ScanResult result;
  for (const Destination& field : fields) {
    if (auto* word = std::get_if<std::string*>(&field)) {
      const auto found = reader.word();
      // A missing field ends the scan, so later destinations keep the values they held before it.
      if (!found) break;
      (*word)->assign(*found);
    } else {
      const auto found = reader.hex_number();
      if (!found) break;
      const NumberField& number = std::get<NumberField>(field);
      *number.value = found->value;
      if (number.looks_decimal != nullptr) {
        *number.looks_decimal = has_decimal_digits_alone(found->text);
      }
      // field_count + 1 is the field's 1-based place among all fields, words included. Only the
      // first field that is too wide is kept.
      if (found->too_wide && result.too_wide_field == 0) {
        result.too_wide_field = result.field_count + 1;
        result.too_wide_text = found->text;
      }
    }
    ++result.field_count;
  }
  return result;
}

// The numbers of a line that lacks them: every bit set for offset and size,
// 0 for the external offset.
void reset_numbers(ScriptLine& line) {
  line.offset = kAllBits;
  line.size = kAllBits;
  line.external_offset = 0;
  line.looks_decimal = {};
}

}  // namespace

ScanResult scan_line(std::string_view text, ScriptLine& line) {
  reset_numbers(line);
  auto& decimal = line.looks_decimal;
  // Command, container path, external path, offset, size, external offset.
  return scan_fields(
      text, {&line.command, &line.container_path, &line.external_path,
             NumberField{&line.offset, &decimal.offset}, NumberField{&line.size, &decimal.size},
             NumberField{&line.external_offset, &decimal.external_offset}});
}

std::string_view command_word(std::string_view text) {
  // A blank line gives an empty view.
  return FieldReader(text).word().value_or(std::string_view());
}

ScanResult scan_clear_line(std::string_view text, ScriptLine& line) {
  auto& decimal = line.looks_decimal;
  return scan_fields(
      text, {&line.command, &line.container_path, NumberField{&line.fill_byte},
             NumberField{&line.offset, &decimal.offset}, NumberField{&line.size, &decimal.size}});
}

ScanResult scan_expect_line(std::string_view text, ScriptLine& line) {
  line.offset = kAllBits;
  line.size = kAllBits;
  // With the digest cleared, a line without the word gives no digest.
  line.digest.clear();
  line.looks_decimal = {};
  auto& decimal = line.looks_decimal;
  const ScanResult scanned = scan_fields(
      text, {&line.command, &line.container_path, NumberField{&line.offset, &decimal.offset},
             NumberField{&line.size, &decimal.size}, &line.digest});
  // Set only when the word is exactly 64 hexadecimal digits.
  line.expected_digest = digest_of_word(line.digest);
  return scanned;
}

ScanResult scan_copy_within_line(std::string_view text, ScriptLine& line) {
  reset_numbers(line);
  auto& decimal = line.looks_decimal;
  return scan_fields(
      text, {&line.command, &line.container_path, NumberField{&line.offset, &decimal.offset},
             NumberField{&line.size, &decimal.size},
             NumberField{&line.external_offset, &decimal.external_offset}});
}

ScanResult scan_set_length_line(std::string_view text, ScriptLine& line) {
  line.size = kAllBits;
  line.looks_decimal = {};
  // Only size is reset; it is the third field, after command and path.
  return scan_fields(text, {&line.command, &line.container_path,
                            NumberField{&line.size, &line.looks_decimal.size}});
}

ScanResult scan_path_line(std::string_view text, ScriptLine& line) {
  return scan_fields(text, {&line.command, &line.container_path});
}

// White space ends a field, so a path holding spaces writes them as '^'; "a^b" becomes "a b".
void unescape_spaces(std::string& path) { std::ranges::replace(path, '^', ' '); }

}  // namespace quilbor
