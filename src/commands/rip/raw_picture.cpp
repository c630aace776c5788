#include "commands/rip/raw_picture.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/chunked_copy.h"
#include "commands/container_range.h"
#include "commands/rip/extract.h"
#include "report/catalogue.h"
#include "report/numbers.h"

namespace quilbor {
namespace {

struct Level {
  std::uint64_t position;  // in the container
  std::uint64_t length;
  std::string file_name;
  // The level file is the container itself, under another name.
  bool is_container = false;
};

std::uint64_t level_length(std::uint64_t size, int level) {
  return level == 0 ? size : level == 1 ? size / 4 : size / 16;
}

// "RipDir\pic-0.raw", in the system's own form.
std::string level_file_name(std::string_view folder, std::string_view base_name, int level) {
  std::string name(folder);
  name.append("\\").append(base_name).append("-").append(std::to_string(level)).append(".raw");
  return io::native_path(name);
}

std::array<Level, 3> picture_levels(std::string_view folder, const ScriptLine& line,
                                    std::uint64_t size) {
  std::array<Level, 3> levels;
  std::uint64_t position = line.offset;
  for (int number = 0; number < 3; ++number) {
    const std::uint64_t length = level_length(size, number);
    levels[static_cast<std::size_t>(number)] = {
        position, length, level_file_name(folder, line.external_path, number)};
    position += length;
  }
  return levels;
}

// A request to stop the run that came while an earlier level was written
// leaves this one, and those after it, as they are.
bool stops_before(LineRun& run, const Level& level) {
  const std::error_code stop = io::stop_requested();
  if (stop) run.report.failure(level.file_name, stop.message() + " before this level");
  return static_cast<bool>(stop);
}

enum class LevelInsert { Inserted, Missing, Failed };

// Writes one level file back into the container; a missing file is no
// failure, since inserting one level alone is a normal use.
LevelInsert insert_level(LineRun& run, io::OpenFile& container, const ScriptLine& line,
                         const Level& level) {
  std::error_code error;
  io::OpenFile file = run.files.open(level.file_name, io::FileAccessKind::LevelInput, error);
  if (error == std::errc::no_such_file_or_directory) return LevelInsert::Missing;
  if (error) {
    report_error(run, level.file_name, error);
    return LevelInsert::Failed;
  }
  if (file.size_when_opened() != level.length) {
    run.report.failure(level.file_name, "length " + report::hex_number(file.size_when_opened()) +
                                            " is not the level's " +
                                            report::hex_number(level.length));
    return LevelInsert::Failed;
  }
  const io::CopyResult copied =
      copy_in_chunks(run, file, 0, container, level.position, level.length, nullptr);
  if (copied.copied != level.length) {
    report_stopped(run, copying(level.file_name, line.container_path), line.container_path, copied,
                   level.length);
    return LevelInsert::Failed;
  }
  return LevelInsert::Inserted;
}

}  // namespace

void run_rip_raw_picture(LineRun& run, const ScriptLine& line) {
  auto [container, size] = open_container_range(run, line, io::FileAccessKind::RipSource);
  if (!container.is_open()) return;
  const std::uint64_t container_size = container.size_when_opened();

  // Most often it is there already; where it cannot be made, the level
  // files' opens say why.
  run.files.make_folder("RipDir");
  std::array<Level, 3> levels = picture_levels("RipDir", line, size);
  for (Level& level : levels) {
    level.is_container = run.files.is_same_file(level.file_name, container);
  }
  // A level file that is the container itself is written last, once the
  // other levels have been read from the container.
  std::ranges::stable_partition(levels, [](const Level& level) { return !level.is_container; });
  // Lower levels may reach past the container's end: what lies there reads
  // as zeros.
  const auto held = [container_size](const Level& level) {
    return level.position >= container_size
               ? 0
               : std::min(level.length, container_size - level.position);
  };
  run.report.begin_work(held(levels[0]) + held(levels[1]) + held(levels[2]));
  bool all_written = true;
  for (const Level& level : levels) {
    if (stops_before(run, level)) return;
    all_written &= extract_range(run, container, line.container_path, level.position, held(level),
                                 level.length, level.file_name, level.is_container) == Step::Done;
  }
  if (all_written) report::print_ripped(run.report);
}

void run_insert_raw_picture(LineRun& run, const ScriptLine& line) {
  auto [container, size] = open_container_range(run, line, io::FileAccessKind::Target);
  if (!container.is_open()) return;
  // Level 2 is never inserted.
  const std::array<Level, 3> levels = picture_levels("InsRip", line, size);
  run.report.begin_work(levels[0].length + levels[1].length);
  const LevelInsert level_0 = insert_level(run, container, line, levels[0]);
  if (stops_before(run, levels[1])) return;
  const LevelInsert level_1 = insert_level(run, container, line, levels[1]);
  if (level_0 == LevelInsert::Missing && level_1 == LevelInsert::Missing) {
    return run.report.failure(levels[0].file_name + " and " + levels[1].file_name,
                              "neither level file exists; nothing was inserted");
  }
  // A level is inserted once the system has kept it.
  if (close_written(run, container, line.container_path) == Step::Failed) return;
  if (level_0 == LevelInsert::Inserted) report::print_level_inserted(run.report);
  if (level_1 == LevelInsert::Inserted) report::print_mipmap_inserted(run.report);
}

}  // namespace quilbor
