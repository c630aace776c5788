// One script line as the commands read it.
#pragma once

#include <cstdint>
#include <string>

namespace quilbor {

// One record serves every line: each scan refills it.
struct ScriptLine {
  std::string command;
  std::string container_path;
  std::string external_path;
  std::uint32_t offset = 0xFFFFFFFF;
  std::uint32_t size = 0xFFFFFFFF;
  std::uint32_t external_offset = 0;
  // Clear's fill value, from its own scan of the line.
  std::uint32_t fill_byte = 0;
};

}  // namespace quilbor
