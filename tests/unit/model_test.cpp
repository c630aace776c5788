// The dry run's model opens files as the disk does: each kind of open on each
// kind of path gives what the disk gives, alone and while another handle
// holds the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/disk.h"
#include "model/model_files.h"
#include "report/reporter.h"
#include "scratch.h"

namespace quilbor::model {
namespace {

using io::FileAccessKind;

// A dry run never opens a journal.
const std::vector<FileAccessKind> kKinds = {
    FileAccessKind::Script,         FileAccessKind::Source,    FileAccessKind::Target,
    FileAccessKind::TargetOrCreate, FileAccessKind::RipSource, FileAccessKind::RipOutput,
    FileAccessKind::LevelInput,     FileAccessKind::AsItIs,    FileAccessKind::WrittenBack};

// Paths of every kind the opens meet, from the scratch folder.
const std::vector<std::string> kPaths = {"file",           "read-only",    "folder",
                                         "missing",        "missing/file", "file/file",
                                         "folder/../file", "./file",       "folder/"};

class ModelOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::scratch_folder();
    left_folder_ = std::filesystem::current_path();
    remove_files();
    make_files();
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(left_folder_);
    remove_files();
  }

  void remove_files() const { testing::remove_scratch(folder_); }

  // What an open may have changed is made anew for the next, in the same
  // folder, the current one.
  void make_files() const {
    std::filesystem::create_directories(folder_);
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add);
      std::filesystem::remove_all(entry.path());
    }
    std::filesystem::create_directories(folder_ / "folder");
    std::ofstream(folder_ / "file") << "bytes";
    std::ofstream(folder_ / "read-only") << "bytes";
    std::filesystem::permissions(folder_ / "read-only", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
  }

  // The error of opening `path` by `kind` on the disk, and in a model of it,
  // each after `first` opened "file" where it is given.
  std::pair<std::error_code, std::error_code> open_both(const std::string& path,
                                                        FileAccessKind kind,
                                                        std::optional<FileAccessKind> first) {
    std::error_code on_disk;
    {
      io::OpenFile held;
      std::error_code ignored;
      if (first) held = disk_.open("file", *first, ignored);
      io::OpenFile opened = disk_.open(io::native_path(path), kind, on_disk);
    }
    make_files();
    report::Reporter silent(report::kSilentPolicy);
    ModelFiles model(disk_, silent, ChangedBytes::Checked);
    std::error_code in_model;
    io::OpenFile held;
    std::error_code ignored;
    if (first) held = model.open("file", *first, ignored);
    io::OpenFile opened = model.open(io::native_path(path), kind, in_model);
    return {on_disk, in_model};
  }

  io::DiskFiles disk_;
  std::filesystem::path folder_;
  std::filesystem::path left_folder_;
};

TEST_F(ModelOpenTest, EveryKindOnEveryPathFailsAsOnDisk) {
  for (const FileAccessKind kind : kKinds) {
    for (const std::string& path : kPaths) {
      const auto [on_disk, in_model] = open_both(path, kind, std::nullopt);
      EXPECT_EQ(in_model.default_error_condition(), on_disk.default_error_condition())
          << path << " by kind " << static_cast<int>(kind) << ": " << in_model.message()
          << " in the model, " << on_disk.message() << " on disk";
    }
  }
}

// Windows' rule of sharing, which the platform keeps on every system.
TEST_F(ModelOpenTest, AFileHeldOpenIsSharedAsOnDisk) {
  for (const FileAccessKind first : kKinds) {
    for (const FileAccessKind kind : kKinds) {
      const auto [on_disk, in_model] = open_both("file", kind, first);
      EXPECT_EQ(in_model.default_error_condition(), on_disk.default_error_condition())
          << "kind " << static_cast<int>(kind) << " after kind " << static_cast<int>(first) << ": "
          << in_model.message() << " in the model, " << on_disk.message() << " on disk";
    }
  }
}

// A file that a program outside the run holds open, as a running game holds
// its archive without letting others write it, is refused in the model for
// the reason the disk gives.
TEST_F(ModelOpenTest, AFileHeldOutsideTheRunIsRefusedAsOnDisk) {
  for (const FileAccessKind first : kKinds) {
    for (const FileAccessKind kind : kKinds) {
      std::error_code on_disk;
      std::error_code in_model;
      {
        std::error_code ignored;
        const io::OpenFile held = disk_.open("file", first, ignored);
        { const io::OpenFile opened = disk_.open("file", kind, on_disk); }
        report::Reporter silent(report::kSilentPolicy);
        ModelFiles model(disk_, silent, ChangedBytes::Checked);
        const io::OpenFile opened = model.open("file", kind, in_model);
      }
      EXPECT_EQ(in_model.default_error_condition(), on_disk.default_error_condition())
          << "kind " << static_cast<int>(kind) << " while kind " << static_cast<int>(first)
          << " holds it: " << in_model.message() << " in the model, " << on_disk.message()
          << " on disk";
      make_files();
    }
  }
}

}  // namespace
}  // namespace quilbor::model
