#include "fileio/file_access.h"

namespace quilbor {
namespace {

using platform::Access;
using platform::Creation;
using platform::OpenRule;
using platform::Share;

OpenRule rule_of(FileAccessKind kind) {
  switch (kind) {
    case FileAccessKind::Script:
    case FileAccessKind::Source:
      return {Access::Read, Share::Read, Creation::OpenExisting};
    case FileAccessKind::Target:
      return {Access::Write, Share::ReadWrite, Creation::OpenExisting};
    case FileAccessKind::TargetOrCreate:
      return {Access::Write, Share::ReadWrite, Creation::OpenAlways};
    case FileAccessKind::RipSource:
      return {Access::Read, Share::ReadWrite, Creation::OpenExisting};
  }
  return {Access::Read, Share::Read, Creation::OpenExisting};
}

}  // namespace

platform::File open_file(const std::string& path, FileAccessKind kind, std::error_code& error) {
  return platform::open(path, rule_of(kind), error);
}

void reset_attributes(const std::string& path) { platform::make_writable(path); }

std::error_code seek_to(platform::File& file, std::uint64_t position) {
  return platform::seek(file, position);
}

}  // namespace quilbor
