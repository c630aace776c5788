#include "fileio/file_access.h"

namespace quilbor {
namespace {

using platform::Access;
using platform::Attributes;
using platform::Creation;
using platform::OpenRule;
using platform::Share;
using platform::Streams;

OpenRule rule_of(FileAccessKind kind) {
  switch (kind) {
    case FileAccessKind::Script:
      return {Access::Read, Share::Read, Creation::OpenExisting, Attributes::Keep, Streams::Accept};
    case FileAccessKind::Source:
      return {Access::Read, Share::Read, Creation::OpenExisting, Attributes::Keep};
    case FileAccessKind::Target:
      return {Access::Write, Share::ReadWrite, Creation::OpenExisting, Attributes::Reset};
    case FileAccessKind::TargetOrCreate:
      return {Access::Write, Share::ReadWrite, Creation::OpenAlways, Attributes::Reset};
    case FileAccessKind::RipSource:
      return {Access::Read, Share::ReadWrite, Creation::OpenExisting, Attributes::Reset};
    case FileAccessKind::RipOutput:
      return {Access::Write, Share::ReadWrite, Creation::OpenAlways, Attributes::Keep};
    case FileAccessKind::LevelInput:
      return {Access::Read, Share::ReadWrite, Creation::OpenExisting, Attributes::Keep};
  }
  return {Access::Read, Share::Read, Creation::OpenExisting, Attributes::Keep};
}

}  // namespace

platform::File open_file(const std::string& path, FileAccessKind kind, std::error_code& error) {
  return platform::open(path, rule_of(kind), error);
}

platform::File open_container(std::string_view script_path, FileAccessKind kind,
                              LineReport& report) {
  std::error_code error;
  platform::File file = open_file(platform::native_path(script_path), kind, error);
  if (error == platform::not_a_regular_file()) {
    report_failure(report, script_path, error.message());
  } else if (error) {
    show_error_box(report, kFileNotExist, script_path);
  }
  return file;
}

platform::File open_external_file(std::string_view script_path, LineReport& report) {
  std::error_code error;
  platform::File file =
      open_file(platform::native_path(script_path), FileAccessKind::Source, error);
  if (error) report_failure(report, script_path, error.message());
  return file;
}

bool close_written(platform::File& file, std::string_view script_path, LineReport& report) {
  const std::error_code error = platform::close(file);
  if (error) report_failure(report, script_path, error.message());
  return !error;
}

}  // namespace quilbor
