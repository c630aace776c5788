// The two versions a script is made from, a file each or a folder each:
// their files paired by name, and what no script line can do refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/disk.h"

namespace quilbor::maker {

struct FilePair {
  // Its path below the versions' folders, names joined by '/'; for two
  // files, the old one's name.
  std::string name;
  // Both, in the system's form.
  std::string old_path;
  std::string new_path;
  // In the new version alone.
  bool is_new = false;
  // The bytes of both versions, which the script's making reads.
  std::uint64_t bytes = 0;
};

// What cannot be made into a script line, and why.
struct Refusal {
  std::string path;
  std::string why;
};

struct Versions {
  // In the order of their names, byte by byte.
  std::vector<FilePair> files;
  // The files the old version alone has, their new paths where nothing is.
  std::vector<FilePair> removed_files;
  // Below the versions' folders, names joined by '/': the folders one
  // version alone has, each after the folder that holds it.
  std::vector<std::string> made_folders;
  std::vector<std::string> removed_folders;
  std::vector<Refusal> refusals;
  bool are_folders = false;
};

Versions pair_versions(io::Disk& disk, const std::string& old_root, const std::string& new_root);

}  // namespace quilbor::maker
