// The text of a script, both ways: how its lines end, what its words hold,
// how it says a number, a digest and a space in a path, as a run reads
// them and as a made script is written, for a player's Windows to read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace quilbor {

// The keywords, as a made script writes them; a run takes any word that
// begins with one, letters in either case.
inline constexpr std::string_view kInsertClearKeyword = "InsertClear";
inline constexpr std::string_view kInsertKeyword = "Insert";
inline constexpr std::string_view kClearKeyword = "Clear";
inline constexpr std::string_view kStoopidPatchKeyword = "StoopidPatch";
inline constexpr std::string_view kRipDataKeyword = "RIPDATA";
inline constexpr std::string_view kRipRawPictureKeyword = "RIPRAWPIC";
inline constexpr std::string_view kInsertRawPictureKeyword = "INSRAWPIC";
inline constexpr std::string_view kExpectKeyword = "Expect";
inline constexpr std::string_view kCopyWithinKeyword = "CopyWithin";
inline constexpr std::string_view kSetLengthKeyword = "SetLength";
inline constexpr std::string_view kAddBytesKeyword = "AddBytes";
inline constexpr std::string_view kRemoveFileKeyword = "RemoveFile";
inline constexpr std::string_view kMakeFolderKeyword = "MakeFolder";
inline constexpr std::string_view kRemoveFolderKeyword = "RemoveFolder";

// The word an Expect line holds in place of a digest where nothing is to be
// at its path.
inline constexpr std::string_view kAbsentWord = "absent";

// Reading.

// A script as it runs: a UTF-8 byte order mark, which Windows' Notepad
// writes at the start, is no part of it.
std::string_view without_byte_order_mark(std::string_view script);

// Text in UTF-16, which has no line Quilbor can read.
bool is_utf16(std::string_view script);

// The text behind the last CR LF pair, which does not run.
std::string_view unended_text(std::string_view script);

// Text of nothing but white space and NULs.
bool is_blank(std::string_view text);

// Text without the end-of-file mark (Ctrl-Z) that DOS editors put after
// the last line.
std::string_view without_end_of_file_mark(std::string_view text);

// The first line feed or carriage return of a line that has more text
// behind it, or NUL: that text does not run as a line of its own.
char inner_line_break(std::string_view line);

// The lines that run: the text before each CR LF pair, up to its first NUL.
// A lone CR or LF stays inside its line, and text behind the last pair is
// no line.
std::vector<std::string_view> split_lines(std::string_view script);

// Whether an Expect line's last word is kAbsentWord, letters in either case.
bool is_absent_word(std::string_view word);

// Writing.

// A name below the versions' folders, names joined by '/', as a path word.
std::string path_word(std::string_view name);

// Why a path word cannot hold `name`, or empty: white space ends a word, a
// caret reads as a space, and a backslash parts folders.
std::string unwritable(std::string_view name);

// A SHA-256 digest as sha256sum and certutil write it, and as Expect lines
// hold it: 64 hexadecimal digits, in small letters.
std::string digest_word(const platform::Sha256Digest& digest);

// "; TEXT", the text's control characters shown as '?', so that it stays
// one line of comment.
std::string comment_line(std::string_view text);

// The script's text, behind UTF-8's byte order mark where it is more than
// ASCII: Windows then reads its names in UTF-8, not in its code page.
std::string marked_as_utf8(std::string text);

std::string expect_line(std::string_view file, std::uint64_t offset, std::uint64_t size,
                        const platform::Sha256Digest& digest);
std::string expect_absent_line(std::string_view path);
std::string insert_line(std::string_view file, std::string_view data, std::uint64_t offset,
                        std::uint64_t size, std::uint64_t data_offset);
std::string stoopid_patch_line(std::string_view file, std::string_view data, std::uint64_t size,
                               std::uint64_t data_offset);
std::string copy_within_line(std::string_view file, std::uint64_t offset, std::uint64_t size,
                             std::uint64_t source_offset);
std::string add_bytes_line(std::string_view file, std::string_view data, std::uint64_t offset,
                           std::uint64_t size, std::uint64_t data_offset);
std::string set_length_line(std::string_view file, std::uint64_t size);
std::string remove_file_line(std::string_view path);
std::string make_folder_line(std::string_view path);
std::string remove_folder_line(std::string_view path);

}  // namespace quilbor
