// A file as it was before a run: what a dry run finds, what a journal keeps
// and what an undo puts back.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace quilbor::io {

struct FileBefore {
  // From the root, with its links resolved.
  std::string path;
  // It existed before the run; else the run makes it.
  bool existed = false;
  std::uint64_t length = 0;
  // Its permission bits, or its attributes on Windows.
  std::uint32_t mode = 0;
  // Unknown (all zeros) for a file yet to be made.
  platform::FileIdentity identity;
  // The time of its last write; 0 where the journal, older than version 4,
  // kept none.
  std::uint64_t modification_time = 0;
};

// Whether a journal saves a file of this kind by its bytes, and an undo puts
// them back: a regular file or a block device, not a stream.
inline bool can_be_put_back(platform::FileKind kind) {
  return kind == platform::FileKind::Regular || kind == platform::FileKind::BlockDevice;
}

// Why a file is not removed: one that has other names (hard links) would
// live on under them, with what a run changed in it, where no undo finds it.
inline std::error_code why_not_removed(platform::FileKind kind, std::uint32_t names) {
  if (kind == platform::FileKind::Regular && names > 1) {
    return std::make_error_code(std::errc::too_many_links);
  }
  return {};
}

}  // namespace quilbor::io
