/*
 * Runs the Insert line. It checks the external offset and the container range before the container
 * is opened, so a refused line leaves the container untouched. It then hands the copy, the close
 * and the result line to finish_insert, which InsertClear also calls after its wipe. Each failure
 * is reported through run.report and ends the line at once.
 */
#include "commands/patch/insert.h"

#include <algorithm>
#include <string>

#include "commands/chunked_copy.h"
#include "commands/container_range.h"
#include "report/catalogue.h"
#include "report/numbers.h"

namespace quilbor {

void run_insert(LineRun& run, const ScriptLine& line) {
  io::OpenFile external = open_external_file(run, line.external_path);
  if (!external.is_open()) return;
  const std::uint64_t external_size = external.size_when_opened();
  // An offset equal to the external size passes and gives a count of zero; only one beyond it is
  // refused, which keeps the subtraction below from wrapping.
  if (line.external_offset > external_size) {
    return run.report.failure(line.external_path,
                              "external offset " + report::hex_number(line.external_offset) +
                                  " lies past its end at " + report::hex_number(external_size) +
                                  decimal_hints(line, {LineNumber::ExternalOffset}));
  }
  // The count is cut at the external file's end: a size of 0x100 with 0x40 bytes left after
  // external_offset copies 0x40.
  const std::uint64_t count = std::min(line.size, external_size - line.external_offset);
  if (const std::string beyond = beyond_largest_offset(line.offset, count); !beyond.empty()) {
    return run.report.failure(line.container_path, beyond);
  }
  io::OpenFile container = open_container(run, line.container_path, io::FileAccessKind::Target);
  if (!container.is_open()) return;
  run.report.begin_work(count);
  finish_insert(run, line, external, container, count);
}

void finish_insert(LineRun& run, const ScriptLine& line, io::OpenFile& external,
                   io::OpenFile& container, std::uint64_t count) {
  const io::CopyResult result = copy_in_chunks(run, external, line.external_offset, container,
                                               line.offset, count, report::print_insert_chunk);
  // A copy that moved fewer than count bytes is reported as stopped, and the container is then
  // neither closed here nor reported as inserted.
  if (result.copied != count) {
    return report_stopped(run, copying(line.external_path, line.container_path),
                          line.container_path, result, count);
  }
  // The inserted line is printed only after the close has succeeded.
  if (close_written(run, container, line.container_path) == Step::Failed) return;
  report::print_inserted(run.report, line.container_path, line.external_path);
}

}  // namespace quilbor
