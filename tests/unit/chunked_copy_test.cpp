/*
 * Tests copy_in_chunks, which copies a count of bytes from an offset in one OpenFile to an offset
 * in another. It runs in passes under a LineRun, may announce each pass through a callback, and
 * returns the bytes copied and any error. Each test gives it a source written to a temporary file
 * and a target that is an appending file, the source's own path, or /dev/full. The tests check
 * what is announced, the count copied and the bytes that land.
 */
#include "commands/chunked_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fileio/messages.h"

namespace quilbor {
namespace {

class ChunkedCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at once from sharing files.
    const std::string stem = "quilbor-chunked-copy-" + std::to_string(::getpid());
    source_path_ = std::filesystem::temp_directory_path() / (stem + "-source");
    target_path_ = std::filesystem::temp_directory_path() / (stem + "-target");
  }
  void TearDown() override {
    // remove of a path the test never made returns false without throwing.
    std::filesystem::remove(source_path_);
    std::filesystem::remove(target_path_);
  }

  // Others may write the source meanwhile, as a container's other handle
  // may.
  platform::File source_holding(std::string_view bytes) {
    std::ofstream(source_path_, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::error_code error;
    platform::File file =
        platform::open(source_path_,
                       {platform::Access::Read, platform::Share::ReadWrite,
                        platform::Creation::OpenExisting, platform::Attributes::Keep},
                       error);
    EXPECT_FALSE(error) << error.message();
    return file;
  }

  // The system copies into no file opened for appending, so the copy goes
  // through our own buffer; appends to an empty file land where the copy
  // writes.
  platform::File appending_target() {
    const int fd = ::open(target_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // EXPECT, not ASSERT, because ASSERT cannot return from a function that yields a File.
    EXPECT_GE(fd, 0);
    return platform::File(fd, 0);
  }

  std::string target_bytes() const {
    std::ifstream stream(target_path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path source_path_;
  std::filesystem::path target_path_;
  RunState state_;
  // run_ refers to state_, so state_ must be declared first and so built first.
  LineRun run_{state_, "test.qbs", 1};
};

TEST_F(ChunkedCopyTest, CopiesThroughItsBufferWhereTheSystemWillNot) {
  OpenFile source{source_holding("0123456789")};
  OpenFile target{appending_target()};
  testing::internal::CaptureStdout();
  const CopyResult result =
      copy_in_chunks(run_, source, 2, target, 0, 6, {.announce = print_insert_chunk});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Insert chunk 0\r\n");
  EXPECT_EQ(result.copied, 6u);
  EXPECT_FALSE(result.error);
  EXPECT_EQ(target_bytes(), "234567");
}

TEST_F(ChunkedCopyTest, MovesARangeTowardsTheFrontOfItsOwnFile) {
  // Chunks far longer than the distance moved: each is read before it is
  // written.
  const std::size_t length = kChunkSize + 100;
  std::string bytes(length + 3, '\0');
  // Varied bytes, so that a chunk written from the wrong place shows.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  OpenFile source{source_holding(bytes)};
  std::error_code error;
  OpenFile target{platform::open(source_path_,
                                 {platform::Access::Write, platform::Share::ReadWrite,
                                  platform::Creation::OpenExisting, platform::Attributes::Keep},
                                 error)};
  ASSERT_FALSE(error) << error.message();
  const CopyResult result = copy_in_chunks(
      run_, source, 3, target, 0, static_cast<std::uint32_t>(length), {.overlapping = true});
  EXPECT_EQ(result.copied, length);
  std::ifstream stream(source_path_, std::ios::binary);
  const std::string moved{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(moved == bytes.substr(3) + bytes.substr(length));
}

TEST_F(ChunkedCopyTest, StopsWhenTheSourceEnds) {
  OpenFile source{source_holding("0123")};
  OpenFile target{appending_target()};
  testing::internal::CaptureStdout();
  const CopyResult result =
      copy_in_chunks(run_, source, 0, target, 0, 10, {.announce = print_insert_chunk});
  // The second pass reads nothing: the source has ended.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Insert chunk 0\r\nInsert chunk 1\r\n");
  EXPECT_EQ(result.copied, 4u);
  EXPECT_FALSE(result.error);
  EXPECT_EQ(target_bytes(), "0123");
}

TEST_F(ChunkedCopyTest, StopsWhenTheTargetTakesNoMore) {
  OpenFile source{source_holding("0123")};
  std::error_code error;
  // Every write to /dev/full fails with ENOSPC, so nothing is copied and that error is returned.
  OpenFile target{platform::open("/dev/full",
                                 {platform::Access::Write, platform::Share::ReadWrite,
                                  platform::Creation::OpenExisting, platform::Attributes::Keep},
                                 error)};
  ASSERT_FALSE(error) << error.message();
  testing::internal::CaptureStdout();
  const CopyResult result =
      copy_in_chunks(run_, source, 0, target, 0, 4, {.announce = print_insert_chunk});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Insert chunk 0\r\n");
  EXPECT_EQ(result.copied, 0u);
  EXPECT_EQ(result.error, std::errc::no_space_on_device);
}

}  // namespace
}  // namespace quilbor
