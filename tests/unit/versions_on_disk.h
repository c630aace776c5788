// Two versions of a file written into a test's own temporary files, and
// opened as the maker opens them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "io/disk.h"
#include "scratch.h"

namespace quilbor::testing {

using Bytes = std::vector<std::byte>;

inline Bytes random_bytes(std::mt19937_64& dice, std::size_t count) {
  Bytes bytes(count);
  for (std::byte& b : bytes) b = static_cast<std::byte>(dice());
  return bytes;
}

class VersionsOnDisk {
 public:
  VersionsOnDisk() {
    const std::string stem = scratch_folder().string();
    old_path_ = stem + "-old";
    new_path_ = stem + "-new";
  }
  ~VersionsOnDisk() {
    // Closed first: Windows keeps an open file from being removed.
    old_file = io::OpenFile();
    new_file = io::OpenFile();
    std::filesystem::remove(old_path_);
    std::filesystem::remove(new_path_);
  }
  VersionsOnDisk(const VersionsOnDisk&) = delete;
  VersionsOnDisk& operator=(const VersionsOnDisk&) = delete;

  // Writes both versions and opens them through `disk`, which is this
  // one's own or stands in front of it.
  void open(io::Disk& through, const Bytes& old_bytes, const Bytes& new_bytes) {
    write(old_path_, old_bytes);
    write(new_path_, new_bytes);
    std::error_code error;
    old_file = through.open(old_path_, io::FileAccessKind::Version, error);
    ASSERT_FALSE(error) << error.message();
    new_file = through.open(new_path_, io::FileAccessKind::Version, error);
    ASSERT_FALSE(error) << error.message();
  }

  void open(const Bytes& old_bytes, const Bytes& new_bytes) { open(disk, old_bytes, new_bytes); }

  io::DiskFiles disk;
  io::OpenFile old_file;
  io::OpenFile new_file;

 private:
  static void write(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  std::string old_path_;
  std::string new_path_;
};

}  // namespace quilbor::testing
