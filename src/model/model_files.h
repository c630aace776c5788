// The files of a dry run, as what a line does to files: every change goes
// to the model, and nothing but looks reach the disk. It notes what a real
// run would do without a word, and says what a journal must save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "io/change_plan.h"
#include "io/disk.h"
#include "io/files.h"
#include "model/file_model.h"
#include "report/reporter.h"

namespace quilbor::model {

// A path a line named, and where it led.
struct PathMet {
  std::string named;
  Reach reach;
};

// What the model does with a check of bytes that earlier lines change.
enum class ChangedBytes {
  // Reads them, keeping what each regular file holds for that, as a dry run
  // of a script with checks shows what the run would do.
  Checked,
  // Takes the check to hold without a look, and keeps nothing for it, as a
  // journal's plan, which needs only what a run touches, and a script
  // without checks do.
  TakenToHold,
};

class ModelFiles final : public io::Files, public io::FileKeeper {
 public:
  ModelFiles(io::Disk& disk, report::Reporter& report, ChangedBytes changed_bytes)
      : model_(disk, changed_bytes == ChangedBytes::Checked), report_(report) {}

  // What the run, as far as it has run here, changes of the files that
  // existed, and makes.
  io::ChangePlan plan() const;
  // Of those, the files whose bytes, length or mode the run changes, as
  // the user sees them, without their ranges, and what it makes.
  io::ChangePlan seen_changes() const;

  // Whether `path` names a file or folder the run has met or made.
  bool names_a_file(const std::string& path) { return model::names_a_file(model_, path); }

  // Where `path` leads at this point of the run.
  Reach reach_of(const std::string& path) { return model::reach_of(model_, path, true); }

  // From here on, each path a line opens or makes a folder at goes into
  // `into`, with where it leads.
  void trace_paths(std::vector<PathMet>& into) { paths_met_ = &into; }

  platform::IoResult read(io::OpenFile& file, std::uint64_t position,
                          std::span<std::byte> into) override;
  platform::IoResult write(io::OpenFile& file, std::uint64_t position,
                           std::span<const std::byte> from) override;
  platform::IoResult move(io::OpenFile& reader, io::OpenFile& file, std::uint64_t from,
                          std::uint64_t to, std::span<std::byte> pass) override;
  platform::IoResult add_bytes(io::OpenFile& reader, io::OpenFile& file, std::uint64_t position,
                               io::OpenFile& addends, std::uint64_t addends_position,
                               std::span<std::byte> sums,
                               std::span<std::byte> addend_bytes) override;
  platform::IoResult copy(io::OpenFile& from, std::uint64_t from_position, io::OpenFile& to,
                          std::uint64_t to_position, std::size_t count) override;
  std::error_code resize(io::OpenFile& file, std::uint64_t length) override;
  std::error_code zero_range(io::OpenFile& file, std::uint64_t position,
                             std::uint64_t length) override;
  platform::Extent next_data(io::OpenFile& file, std::uint64_t position, std::uint64_t end,
                             std::error_code& error) override;
  std::error_code close(io::OpenFile& file) override;
  std::error_code make_folder(const std::string& path) override;
  std::optional<platform::FileKind> kind_at(const std::string& path, io::Links links,
                                            std::error_code& error) override;
  std::error_code remove_file(const std::string& path) override;
  std::error_code remove_folder(const std::string& path) override;
  bool is_same_file(const std::string& path, const io::OpenFile& file) override;
  io::Window map_window(const io::OpenFile& file, std::uint64_t position, std::size_t length,
                        std::error_code& error) override;
  platform::IoResult write_window(io::OpenFile& file, std::uint64_t position,
                                  const io::Window& window) override;
  std::optional<platform::Sha256Digest> digest(io::OpenFile& file, std::uint64_t position,
                                               std::uint64_t length,
                                               std::error_code& error) override;

 protected:
  io::OpenFile open_by_rule(const std::string& path, platform::OpenRule rule,
                            std::error_code& error) override;

 private:
  void release(io::OpenFile& file) override;
  ModelFile& file_of(const io::OpenFile& file) { return held_file(model_, file.slot()); }

  void trace(const std::string& path, bool follow_last);

  // The SHA-256 of `length` bytes of `contents` from `position` on, none of
  // them unknown.
  std::optional<platform::Sha256Digest> digest_of_known(const Contents& contents,
                                                        std::uint64_t position,
                                                        std::uint64_t length,
                                                        std::error_code& error);

  FileModel model_;
  report::Reporter& report_;
  std::vector<PathMet>* paths_met_ = nullptr;
};

}  // namespace quilbor::model
