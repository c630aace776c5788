#include "fileio/file_access.h"

namespace quilbor {
namespace {

using platform::Access;
using platform::Attributes;
using platform::Creation;
using platform::OpenRule;
using platform::Share;

OpenRule rule_of(FileAccessKind kind) {
  switch (kind) {
    case FileAccessKind::Script:
    case FileAccessKind::Source:
      return {Access::Read, Share::Read, Creation::OpenExisting, Attributes::Keep};
    case FileAccessKind::Target:
      return {Access::Write, Share::ReadWrite, Creation::OpenExisting, Attributes::Reset};
    case FileAccessKind::TargetOrCreate:
      return {Access::Write, Share::ReadWrite, Creation::OpenAlways, Attributes::Reset};
    case FileAccessKind::RipSource:
      return {Access::Read, Share::ReadWrite, Creation::OpenExisting, Attributes::Reset};
  }
  return {Access::Read, Share::Read, Creation::OpenExisting, Attributes::Keep};
}

}  // namespace

platform::File open_file(const std::string& path, FileAccessKind kind, std::error_code& error) {
  return platform::open(path, rule_of(kind), error);
}

}  // namespace quilbor
