/*
 * Each FileAccessKind becomes a fixed platform::OpenRule, and files are opened for a line in one
 * of three ways: in the model of a dry run, straight on disk when the run keeps no journal, or
 * through the journal. In the journalled case the journal records the file before the line can
 * change it. open_container and open_external_file put the script's path into the system's form,
 * call open_file, and report failures so the caller only checks is_open.
 */
#include "fileio/file_access.h"

#include <utility>

#include "fileio/journal.h"
#include "fileio/messages.h"

namespace quilbor {
namespace {

using platform::Access;
using platform::Attributes;
using platform::Creation;
using platform::OpenRule;
using platform::Share;
using platform::Streams;

// Script is the only kind given Streams::Accept; every other kind leaves that field at its
// default.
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
  // Reached only by a value outside the listed kinds; it gets the same rule as Source.
  return {Access::Read, Share::Read, Creation::OpenExisting, Attributes::Keep};
}

}  // namespace

platform::File open_script_file(const std::string& path, std::error_code& error) {
  return platform::open(path, rule_of(FileAccessKind::Script), error);
}

OpenFile open_file(LineRun& run, const std::string& path, FileAccessKind kind,
                   std::error_code& error) {
  // The note comes before the error check because check_open can make a file writable and still
  // fail the permission check after it.
  if (is_dry(run)) {
    ModelOpen opened = open_in_model(*run.state.model, path, rule_of(kind), error);
    if (opened.made_writable) {
      report_note(run, path + " is read-only; the line would make it writable");
    }
    if (error) return {};
    // The platform file stays closed and journal_file keeps its "not journalled" default.
    return {{}, std::move(opened.handle)};
  }
  // Without a journal the line writes unrecorded, so journal_file stays at its default.
  if (run.state.journal == nullptr) return {platform::open(path, rule_of(kind), error)};
  JournalledOpen opened = open_journalled(*run.state.journal, path, rule_of(kind), error);
  // The journal's own failure is reported against the journal's path; open_journalled has set
  // `error` to journal_failed(), which open_container then leaves unreported.
  if (opened.journal_error) {
    report_failure(run, run.state.journal->path, opened.journal_error.message());
    return {};
  }
  return {std::move(opened.file), {}, opened.journal_file};
}

OpenFile open_container(LineRun& run, std::string_view script_path, FileAccessKind kind) {
  std::error_code error;
  OpenFile file = open_file(run, platform::native_path(script_path), kind, error);
  // A journal that could not be written has said so already.
  if (error == platform::not_a_regular_file()) {
    report_failure(run, script_path, error.message());
  } else if (error && error != journal_failed()) {
    show_error_box(run, kFileNotExist, script_path);
  }
  return file;
}

OpenFile open_external_file(LineRun& run, std::string_view script_path) {
  std::error_code error;
  OpenFile file = open_file(run, platform::native_path(script_path), FileAccessKind::Source, error);
  if (error) report_failure(run, script_path, error.message());
  return file;
}

}  // namespace quilbor
