/*
 * Opens and closes a line's files through run.files and turns each failure into a single report. A
 * container that will not open shows the catalogue's file-not-exist message with a reason. Other
 * opens and closes give the system's message. Every path tests for io::Reported::failure, so an
 * error already told below the line is not told twice.
 */
#include "commands/opens.h"

#include <string>
#include <system_error>

#include "report/catalogue.h"
#include "report/reasons.h"

namespace quilbor {

io::OpenFile open_container(LineRun& run, std::string_view script_path, io::FileAccessKind kind) {
  std::error_code error;
  io::OpenFile file = run.files.open(io::native_path(script_path), kind, error);
  // A path that is not a regular file is worded as a plain failure, not as a missing file.
  if (error == io::not_a_regular_file()) {
    report_error(run, script_path, error);
  } else if (error && error != io::Reported::failure) {
    run.report.message(report::kFileNotExist, script_path,
                       report::not_opened_reason(script_path, error));
  }
  return file;
}

namespace {

// An open whose failure the line tells in the system's words.
io::OpenFile open_reporting(LineRun& run, std::string_view script_path, io::FileAccessKind kind) {
  std::error_code error;
  io::OpenFile file = run.files.open(io::native_path(script_path), kind, error);
  if (error) report_error(run, script_path, error);
  return file;
}

}  // namespace

io::OpenFile open_external_file(LineRun& run, std::string_view script_path) {
  return open_reporting(run, script_path, io::FileAccessKind::Source);
}

io::OpenFile open_container_bytes(LineRun& run, std::string_view script_path) {
  return open_reporting(run, script_path, io::FileAccessKind::TargetBytes);
}

Step close_written(LineRun& run, io::OpenFile& file, std::string_view script_path) {
  const std::error_code error = run.files.close(file);
  if (!error) return Step::Done;
  report_error(run, script_path, error);
  return Step::Failed;
}

void report_error(LineRun& run, std::string_view what, const std::error_code& error) {
  if (error != io::Reported::failure) run.report.failure(what, error.message());
}

}  // namespace quilbor
