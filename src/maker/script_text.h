// The words and lines of a script made from two versions, written as a
// player's Windows reads them: CR LF line ends, carets for spaces,
// backslashes between names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quilbor::maker {

// A size that reaches to the end of the file.
inline constexpr std::uint64_t kToEnd = ~std::uint64_t{0};

// A name below the versions' folders, names joined by '/', as a path word.
std::string path_word(std::string_view name);

// A file's name as a user types it at a prompt, in Windows' cmd.exe or a
// POSIX shell: in double quotes, which both take, where it holds a space or
// another character that either reads in its own way.
std::string typed_name(std::string_view name);

// "; TEXT", the text's control characters shown as '?', so that it stays
// one line of comment.
std::string comment_line(std::string_view text);

// The script's text, behind UTF-8's byte order mark where it is more than
// ASCII: Windows then reads its names in UTF-8, not in its code page.
std::string marked_as_utf8(std::string text);

std::string expect_line(std::string_view file, std::uint64_t offset, std::uint64_t size,
                        const platform::Sha256Digest& digest);
std::string insert_line(std::string_view file, std::string_view data, std::uint64_t offset,
                        std::uint64_t size, std::uint64_t data_offset);
std::string stoopid_patch_line(std::string_view file, std::string_view data, std::uint64_t size,
                               std::uint64_t data_offset);

}  // namespace quilbor::maker
