/*
 * Reads and writes the text of a script. The reading side works on the script's bytes: the byte
 * order mark and a trailing Ctrl-Z come off, split_lines cuts the text at CR LF pairs into views
 * of the caller's buffer, and unended_text and inner_line_break pick out text that will not run.
 * The writing side builds one line at a time: number_word, path_word and digest_word turn values
 * into words, line_of joins them with single spaces and ends them with CR LF, and marked_as_utf8
 * puts the mark on the finished text where it is needed.
 */
#include "script/script_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <initializer_list>

#include "script/script_line.h"

namespace quilbor {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kHexDigits = "0123456789abcdef";

// A number as scripts write them: hexadecimal digits, in capitals.
std::string number_word(std::uint64_t value) {
  // kAllBits is written as -1, the way scripts say every bit set, rather than as sixteen F digits.
  if (value == kAllBits) return "-1";
  // Sixteen hexadecimal digits hold any 64-bit value, and one more byte holds the NUL; 4096 comes
  // out as "1000".
  char text[17];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string line_of(std::initializer_list<std::string_view> words) {
  std::string line;
  for (const std::string_view word : words) {
    // A space goes before each word but the first, and CR LF follows the last.
    if (!line.empty()) line += ' ';
    line += word;
  }
  return line.append(kCrLf);
}

}  // namespace

std::string_view without_byte_order_mark(std::string_view script) {
  return script.starts_with(kByteOrderMark) ? script.substr(kByteOrderMark.size()) : script;
}

bool is_utf16(std::string_view script) {
  return script.starts_with("\xFF\xFE") || script.starts_with("\xFE\xFF");
}

std::string_view unended_text(std::string_view script) {
  // The last pair counts, not the first: for "a\r\nb" the result is "b", and a script with no pair
  // at all is unended text in full.
  const std::size_t last = script.rfind(kCrLf);
  return last == std::string_view::npos ? script : script.substr(last + kCrLf.size());
}

bool is_blank(std::string_view text) {
  // The length 7 is given so that the NUL inside the literal is one of the characters to skip;
  // built from the literal alone, the set would end before it.
  return text.find_first_not_of(std::string_view(" \t\n\v\f\r\0", 7)) == std::string_view::npos;
}

bool is_absent_word(std::string_view word) {
  // ranges::equal is false when the lengths differ, so "abs" or "absent!" do not match; only the
  // case of each byte is ignored.
  return std::ranges::equal(word, kAbsentWord, [](char a, char b) {
    return platform::lower_ascii(a) == platform::lower_ascii(b);
  });
}

std::string_view without_end_of_file_mark(std::string_view text) {
  const std::size_t mark = text.find('\x1A');
  // Only the first Ctrl-Z counts, and it is cut only when nothing but blank text follows it; with
  // more text behind it, the text is returned as it is.
  if (mark == std::string_view::npos || !is_blank(text.substr(mark + 1))) return text;
  return text.substr(0, mark);
}

char inner_line_break(std::string_view line) {
  // Two searches for one byte each run at the speed of memory; one for
  // either byte goes a byte at a time.
  const std::size_t at = std::min(line.find('\r'), line.find('\n'));
  // npos is the largest size_t, so min picks whichever byte was found, and it stays npos when both
  // are missing. A break followed only by blanks just ends the line and gives NUL.
  if (at == std::string_view::npos || is_blank(line.substr(at + 1))) return '\0';
  return line[at];
}

std::vector<std::string_view> split_lines(std::string_view script) {
  std::vector<std::string_view> lines;
  // Counted first, the lines are kept in one allocation, not copied along
  // as it grows.
  lines.reserve(static_cast<std::size_t>(std::ranges::count(script, '\n')));
  std::size_t line_start = 0;
  std::size_t cr = script.find('\r');
  // A CR as the very last byte has no LF to pair with, so the loop ends there; a CR followed by
  // anything else is passed over and the search goes on after it.
  while (cr != std::string_view::npos && cr + 1 < script.size()) {
    if (script[cr + 1] != '\n') {
      cr = script.find('\r', cr + 1);
      continue;
    }
    const std::string_view line = script.substr(line_start, cr - line_start);
    // Each line is a view into script, so the caller must keep the script alive while it uses the
    // lines; the text after a NUL is dropped.
    lines.push_back(line.substr(0, line.find('\0')));
    // Adding 2 steps past both the CR and the LF.
    line_start = cr + 2;
    cr = script.find('\r', line_start);
  }
  // Text after the last pair is never pushed; unended_text hands it over on its own.
  return lines;
}

std::string path_word(std::string_view name) {
  std::string word(name);
  // "a b/c" becomes "a^b\c".
  std::ranges::replace(word, ' ', '^');
  std::ranges::replace(word, '/', '\\');
  return word;
}

std::string unwritable(std::string_view name) {
  // The caret is checked first, so a name that holds both a caret and a tab gets the caret's
  // reason; an empty result means the name can be written.
  if (name.find('^') != std::string_view::npos) {
    return "its name holds a caret, which a script reads as a space";
  }
  if (name.find_first_of("\t\n\v\f\r\\") != std::string_view::npos) {
    return "its name holds a tab, a line end or a backslash, which no script word can";
  }
  return {};
}

std::string digest_word(const platform::Sha256Digest& digest) {
  std::string word;
  for (const std::byte b : digest) {
    // The high nibble comes first, in small letters: a byte 0xA7 gives "a7".
    word.push_back(kHexDigits[std::to_integer<unsigned>(b) >> 4]);
    word.push_back(kHexDigits[std::to_integer<unsigned>(b) & 0xF]);
  }
  return word;
}

std::string comment_line(std::string_view text) {
  std::string line = "; ";
  // The cast keeps bytes of 0x80 and above, such as those of UTF-8 names, as they are; as plain
  // char they could be negative and fall under the 0x20 test.
  for (const char c : text) line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  return line.append(kCrLf);
}

std::string marked_as_utf8(std::string text) {
  // Pure ASCII text gets no mark, so it reads the same under any code page.
  return platform::is_ascii(text) ? text : std::string(kByteOrderMark).append(text);
}

std::string expect_line(std::string_view file, std::uint64_t offset, std::uint64_t size,
                        const platform::Sha256Digest& digest) {
  return line_of(
      {kExpectKeyword, file, number_word(offset), number_word(size), digest_word(digest)});
}

std::string expect_absent_line(std::string_view path) {
  // Offset 0 and size -1 span the whole file, and the absent word takes the place of the digest.
  return line_of({kExpectKeyword, path, "0", number_word(kAllBits), kAbsentWord});
}

std::string insert_line(std::string_view file, std::string_view data, std::uint64_t offset,
                        std::uint64_t size, std::uint64_t data_offset) {
  return line_of({kInsertKeyword, file, data, number_word(offset), number_word(size),
                  number_word(data_offset)});
}

std::string stoopid_patch_line(std::string_view file, std::string_view data, std::uint64_t size,
                               std::uint64_t data_offset) {
  // A StoopidPatch line always writes 0 as its offset.
  return line_of(
      {kStoopidPatchKeyword, file, data, "0", number_word(size), number_word(data_offset)});
}

std::string copy_within_line(std::string_view file, std::uint64_t offset, std::uint64_t size,
                             std::uint64_t source_offset) {
  return line_of({kCopyWithinKeyword, file, number_word(offset), number_word(size),
                  number_word(source_offset)});
}

std::string add_bytes_line(std::string_view file, std::string_view data, std::uint64_t offset,
                           std::uint64_t size, std::uint64_t data_offset) {
  return line_of({kAddBytesKeyword, file, data, number_word(offset), number_word(size),
                  number_word(data_offset)});
}

std::string set_length_line(std::string_view file, std::uint64_t size) {
  return line_of({kSetLengthKeyword, file, number_word(size)});
}

std::string remove_file_line(std::string_view path) { return line_of({kRemoveFileKeyword, path}); }

std::string make_folder_line(std::string_view path) { return line_of({kMakeFolderKeyword, path}); }

std::string remove_folder_line(std::string_view path) {
  return line_of({kRemoveFolderKeyword, path});
}

}  // namespace quilbor
