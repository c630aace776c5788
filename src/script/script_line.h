// One script line as the commands read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace quilbor {

// A number of a script that is -1: every bit set; as a size, to the end of
// the file.
inline constexpr std::uint64_t kAllBits = ~std::uint64_t{0};

// One record serves every line: each scan refills it.
struct ScriptLine {
  std::string command;
  std::string container_path;
  std::string external_path;
  std::uint64_t offset = kAllBits;
  std::uint64_t size = kAllBits;
  std::uint64_t external_offset = 0;
  // Clear's fill value, from its own scan of the line.
  std::uint64_t fill_byte = 0;
  // The SHA-256 an Expect line expects, as its fifth word, and as the bytes
  // it gives where it is 64 hexadecimal digits.
  std::string digest;
  std::optional<platform::Sha256Digest> expected_digest;
  // Which numbers the script wrote in decimal digits alone, as a user who
  // forgot that numbers are hexadecimal does.
  struct {
    bool offset = false;
    bool size = false;
    bool external_offset = false;
  } looks_decimal;
};

}  // namespace quilbor
