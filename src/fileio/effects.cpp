/*
 * Routes each file effect of a line through one place. In a dry run, each call only updates the
 * file model and reports success. In a real run, write, copy and resize first ask cover to save
 * the old bytes into the run's journal, when there is one, and only then make the platform call. A
 * window write reaches cover through the span form of write.
 */
#include "fileio/effects.h"

#include "fileio/file_model.h"
#include "fileio/journal.h"
#include "fileio/messages.h"

namespace quilbor {
namespace {

// Before a real run changes the file's bytes in [begin, end), or cuts it at
// begin, its journal, if it has one, holds the old ones. A journal that
// cannot is reported; the change is not made.
std::error_code cover(LineRun& run, const OpenFile& file, std::uint64_t begin, std::uint64_t end,
                      bool cut) {
  // Without a journal there is nothing to save, so the change goes ahead.
  if (run.state.journal == nullptr) return {};
  Journal& journal = *run.state.journal;
  // For a cut, begin is the new length and end is not used.
  const std::error_code error = cut ? cover_resize(journal, file.journal_file, begin)
                                    : cover_bytes(journal, file.journal_file, begin, end);
  if (!error) return {};
  report_failure(run, journal.path, error.message());
  // The journal's own error is reported against the journal's path here. The caller gets
  // journal_failed instead, and write and copy then return zero bytes moved.
  return journal_failed();
}

}  // namespace

platform::IoResult read(LineRun& run, OpenFile& file, std::uint64_t position,
                        std::span<std::byte> into) {
  // A dry run moves no data: what it reads is never looked at.
  if (is_dry(run)) return {available(file.model.file(), position, into.size()), {}};
  return platform::read(file.file, position, into);
}

platform::IoResult write(LineRun& run, OpenFile& file, std::uint64_t position,
                         std::span<const std::byte> from) {
  if (is_dry(run)) {
    // The model records only where the write lands and how long it is; the full count is returned.
    write_in_model(file.model.file(), position, from.size());
    return {from.size(), {}};
  }
  if (const std::error_code error = cover(run, file, position, position + from.size(), false)) {
    return {0, error};
  }
  return platform::write(file.file, position, from);
}

platform::IoResult copy(LineRun& run, OpenFile& from, std::uint64_t from_position, OpenFile& to,
                        std::uint64_t to_position, std::size_t count) {
  if (is_dry(run)) {
    // The model target gets only the count that available gives for the model source.
    const std::size_t moved = available(from.model.file(), from_position, count);
    write_in_model(to.model.file(), to_position, moved);
    return {moved, {}};
  }
  // The whole destination range is covered before the copy, even if the platform then moves fewer
  // bytes.
  if (const std::error_code error = cover(run, to, to_position, to_position + count, false)) {
    return {0, error};
  }
  return platform::copy(from.file, from_position, to.file, to_position, count);
}

std::error_code resize(LineRun& run, OpenFile& file, std::uint64_t length) {
  if (is_dry(run)) {
    resize_in_model(file.model.file(), length);
    return {};
  }
  // A resize is covered with begin and end both at the new length and cut set.
  if (const std::error_code error = cover(run, file, length, length, true)) return error;
  return platform::resize(file.file, length);
}

bool close_written(LineRun& run, OpenFile& file, std::string_view script_path) {
  if (is_dry(run)) {
    const std::uint64_t before = file.model.holder().length_when_opened;
    const std::uint64_t after = file.model.file().length;
    // A note is made only when a file that existed grows; a file made by the run gets none.
    if (after > before && file.model.file().existed) {
      report_note(run, std::string(script_path) + " would grow by " + hex_number(after - before) +
                           " bytes, to " + hex_number(after));
    }
    file.model.close();
    return true;
  }
  // In a real run, the result is true only when the close succeeds, and a failed close is reported
  // against the script's path.
  const std::error_code error = platform::close(file.file);
  if (error) report_failure(run, script_path, error.message());
  return !error;
}

std::error_code create_directory(LineRun& run, const std::string& path) {
  if (is_dry(run)) return create_directory_in_model(*run.state.model, path);
  if (run.state.journal == nullptr) return platform::create_directory(path);
  std::error_code journal_error;
  // Two errors come back here: the creation error is returned to the caller, while a journal error
  // is reported here against the journal's path and not returned.
  const std::error_code error =
      create_journalled_directory(*run.state.journal, path, journal_error);
  if (journal_error) report_failure(run, run.state.journal->path, journal_error.message());
  return error;
}

bool is_same_file(LineRun& run, const std::string& path, const OpenFile& file) {
  if (is_dry(run)) return is_same_file_in_model(*run.state.model, path, file.model.file());
  return platform::is_same_file(path, file.file);
}

SourceWindow map_window(LineRun& run, const OpenFile& source, std::uint64_t position,
                        std::size_t length, std::error_code& error) {
  if (is_dry(run)) {
    error.clear();
    // A dry map holds no bytes but keeps the asked length, so a dry window write still advances by
    // that length in the model.
    return {{}, length};
  }
  return {platform::map_read_only(source.file, position, length, error), length};
}

platform::IoResult write(LineRun& run, OpenFile& file, std::uint64_t position,
                         const SourceWindow& window) {
  if (is_dry(run)) {
    write_in_model(file.model.file(), position, window.length);
    return {window.length, {}};
  }
  // A real window write goes through the span write, so it gets the same journal cover.
  return write(run, file, position, window.mapping.bytes());
}

}  // namespace quilbor
