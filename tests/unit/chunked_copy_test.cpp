#include "commands/patch/chunked_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quilbor {
namespace {

// A pipe as the source: the system will not copy from it by itself, so the
// copy goes through our own buffer.
class ChunkedCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    source_ = platform::File(fds[0]);
    pipe_in_ = fds[1];
    target_path_ = std::filesystem::temp_directory_path() /
                   ("quilbor-chunked-copy-" + std::to_string(::getpid()));
  }
  void TearDown() override {
    if (pipe_in_ >= 0) ::close(pipe_in_);
    std::filesystem::remove(target_path_);
  }

  // Feeds the pipe and closes it, so that the source ends after `bytes`.
  void feed(std::string_view bytes) {
    ASSERT_EQ(::write(pipe_in_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(pipe_in_);
    pipe_in_ = -1;
  }

  platform::File open_target(const std::string& path) {
    std::error_code error;
    platform::File file = platform::open(
        path, {platform::Access::Write, platform::Share::ReadWrite, platform::Creation::OpenAlways},
        error);
    EXPECT_FALSE(error) << error.message();
    return file;
  }

  std::string target_bytes() const {
    std::ifstream stream(target_path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  }

  platform::File source_;
  int pipe_in_ = -1;
  std::filesystem::path target_path_;
};

TEST_F(ChunkedCopyTest, CopiesThroughItsBufferWhereTheSystemWillNot) {
  feed("0123456789");
  platform::File target = open_target(target_path_);
  testing::internal::CaptureStdout();
  const CopyResult result = copy_in_chunks(source_, target, 6);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Insert chunk 0\r\n");
  EXPECT_EQ(result.copied, 6u);
  EXPECT_FALSE(result.error);
  EXPECT_EQ(target_bytes(), "012345");
}

TEST_F(ChunkedCopyTest, StopsWhenTheSourceEnds) {
  feed("0123");
  platform::File target = open_target(target_path_);
  testing::internal::CaptureStdout();
  const CopyResult result = copy_in_chunks(source_, target, 10);
  // The second pass reads nothing: the source has ended.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Insert chunk 0\r\nInsert chunk 1\r\n");
  EXPECT_EQ(result.copied, 4u);
  EXPECT_FALSE(result.error);
  EXPECT_EQ(target_bytes(), "0123");
}

TEST_F(ChunkedCopyTest, StopsWhenTheTargetTakesNoMore) {
  feed("0123");
  platform::File target = open_target("/dev/full");
  testing::internal::CaptureStdout();
  const CopyResult result = copy_in_chunks(source_, target, 4);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(result.copied, 0u);
  EXPECT_EQ(result.error, std::errc::no_space_on_device);
}

}  // namespace
}  // namespace quilbor
