/*
 * Builds the text of script lines: numbers as capital hexadecimal words, paths with carets and
 * backslashes, and lines whose words are joined by single spaces and ended with CR LF. The line
 * makers insert each word exactly as given, so file and data words must already be in script form,
 * for example from path_word.
 */
#include "maker/script_text.h"

#include <algorithm>
#include <cstdio>

#include "report/messages.h"

namespace quilbor::maker {
namespace {

// A number as scripts write them: hexadecimal digits, in capitals.
std::string number_word(std::uint64_t value) {
  // kToEnd is written as -1 rather than as its sixteen hexadecimal digits.
  if (value == kToEnd) return "-1";
  // Sixteen hexadecimal digits cover any 64-bit value, plus one for the terminating NUL; for
  // example, 255 gives "FF".
  char text[17];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string line_of(std::initializer_list<std::string_view> words) {
  std::string line;
  for (const std::string_view word : words) {
    // The space goes only between words, so {"Expect", "a", "FF"} gives "Expect a FF\r\n" with no
    // leading space.
    if (!line.empty()) line += ' ';
    line += word;
  }
  return line + "\r\n";
}

}  // namespace

std::string path_word(std::string_view name) {
  std::string word(name);
  std::ranges::replace(word, ' ', '^');
  std::ranges::replace(word, '/', '\\');
  return word;
}

std::string typed_name(std::string_view name) {
  constexpr std::string_view kPlainMarks = "._-+,=@";
  const auto plain = [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           static_cast<unsigned char>(c) >= 0x80 || kPlainMarks.find(c) != std::string_view::npos;
  };
  // An empty name is quoted too, giving a pair of quotes that still stands as one argument. Bytes
  // from 0x80 up count as plain, so a UTF-8 name with no marks stays bare: "a.txt" stays as it is,
  // while "my file.txt" is quoted.
  if (!name.empty() && std::ranges::all_of(name, plain)) return std::string(name);
  return std::string(1, '"').append(name).append(1, '"');
}

std::string marked_as_utf8(std::string text) {
  return platform::is_ascii(text) ? text : "\xEF\xBB\xBF" + text;
}

std::string comment_line(std::string_view text) {
  std::string line = "; ";
  // Control bytes below 0x20 and DEL become '?', so "a\nb" gives "; a?b\r\n".
  for (const char c : text) line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  return line + "\r\n";
}

std::string expect_line(std::string_view file, std::uint64_t offset, std::uint64_t size,
                        const platform::Sha256Digest& digest) {
  return line_of({"Expect", file, number_word(offset), number_word(size),
                  report::digest_word(digest)});
}

std::string insert_line(std::string_view file, std::string_view data, std::uint64_t offset,
                        std::uint64_t size, std::uint64_t data_offset) {
  return line_of({"Insert", file, data, number_word(offset), number_word(size),
                  number_word(data_offset)});
}

std::string stoopid_patch_line(std::string_view file, std::string_view data, std::uint64_t size,
                               std::uint64_t data_offset) {
  // The offset word is always 0 here; only the size and the data offset vary.
  return line_of({"StoopidPatch", file, data, "0", number_word(size), number_word(data_offset)});
}

}  // namespace quilbor::maker
