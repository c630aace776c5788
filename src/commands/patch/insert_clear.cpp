/*
 * Runs InsertClear. Before the container is opened, it checks three things: that the external
 * offset lies within the file, that the data left from there fits the slot, and that the whole
 * slot lies below the largest offset. It then zero-fills the slot in chunks and passes to
 * finish_insert, which writes the data at the slot's start. The two refusals about the external
 * data use the kInputFileTooBig message rather than a plain failure.
 */
#include "commands/patch/insert_clear.h"

#include <string>

#include "commands/chunked_copy.h"
#include "commands/container_range.h"
#include "commands/opens.h"
#include "commands/patch/insert.h"
#include "report/catalogue.h"
#include "report/numbers.h"

namespace quilbor {

void run_insert_clear(LineRun& run, const ScriptLine& line) {
  io::OpenFile external = open_external_file(run, line.external_path);
  if (!external.is_open()) return;
  const std::uint64_t external_size = external.size_when_opened();
  // Past the external file's end there is nothing to insert, and no slot
  // fits a count that runs backwards.
  if (line.external_offset > external_size) {
    return run.report.message(report::kInputFileTooBig, line.external_path,
                              "external offset " + report::hex_number(line.external_offset) +
                                  " lies past its end at " + report::hex_number(external_size) +
                                  decimal_hints(line, {LineNumber::ExternalOffset}));
  }
  // The check above keeps this subtraction from wrapping. For example, an external size of 0x300
  // with external_offset 0x100 leaves 0x200 bytes, so a slot of 0x180 is refused.
  if (external_size - line.external_offset > line.size) {
    return run.report.message(report::kInputFileTooBig, line.external_path,
                              report::hex_number(external_size - line.external_offset) +
                                  " bytes of data for a slot of " + report::hex_number(line.size));
  }
  // The range checked is the whole slot rather than just the data, since the wipe writes all of
  // it.
  if (const std::string beyond = beyond_largest_offset(line.offset, line.size); !beyond.empty()) {
    return run.report.failure(line.container_path, beyond);
  }
  const std::uint64_t count = external_size - line.external_offset;
  io::OpenFile container = open_container(run, line.container_path, io::FileAccessKind::Target);
  if (!container.is_open()) return;
  // The wipe, then the copy.
  run.report.begin_work(line.size + count);
  const io::CopyResult cleared = fill_in_chunks(run, container, line.offset, line.size,
                                                zero_block(), report::print_clear_chunk);
  // A wipe that stops short ends the line before any external byte is written.
  if (cleared.copied != line.size) {
    return report_stopped(run, "clearing " + line.container_path, line.container_path, cleared,
                          line.size);
  }
  finish_insert(run, line, external, container, count);
}

}  // namespace quilbor
