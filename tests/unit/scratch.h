// A folder of a unit test's own, under the system's folder for temporary
// files: named after the test and the time its process started, so that
// tests run side by side never share one, from one build or from two.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace quilbor::testing {

inline std::filesystem::path scratch_folder() {
  static const std::string started =
      std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name =
      std::string("quilbor-") + test->test_suite_name() + "-" + test->name() + "-" + started;
  for (char& c : name) {
    if (c == '/') c = '-';
  }
  return std::filesystem::temp_directory_path() / name;
}

// Removes what `folder` holds, and the folder: read-only files too, which
// Windows keeps from being removed.
inline void remove_scratch(const std::filesystem::path& folder) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace quilbor::testing
