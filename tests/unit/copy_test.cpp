#include "io/copy.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "faulty_files.h"
#include "io/disk.h"
#include "platform/platform.h"
#include "scratch.h"

namespace quilbor::io {
namespace {

using testing::Call;
using testing::Fault;
using testing::FaultyFiles;

class CopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path stem = testing::scratch_folder();
    source_path_ = stem.string() + "-source";
    target_path_ = stem.string() + "-target";
    std::ofstream(target_path_, std::ios::binary).flush();
  }
  void TearDown() override {
    std::filesystem::remove(source_path_);
    std::filesystem::remove(target_path_);
  }

  OpenFile source_holding(Files& files, std::string_view bytes) {
    std::ofstream(source_path_, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::error_code error;
    OpenFile file = files.open(source_path_.string(), FileAccessKind::AsItIs, error);
    EXPECT_FALSE(error) << error.message();
    return file;
  }

  OpenFile target(Files& files, const std::filesystem::path& path) {
    std::error_code error;
    OpenFile file = files.open(path.string(), FileAccessKind::WrittenBack, error);
    EXPECT_FALSE(error) << error.message();
    return file;
  }

  std::string bytes_of(const std::filesystem::path& path) const {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  }

  // The chunks a copy announced.
  std::vector<std::uint64_t> announced_;
  CopyOptions announcing() {
    return {.announce = [this](std::uint64_t chunk) { announced_.push_back(chunk); }};
  }

  DiskFiles disk_;
  std::filesystem::path source_path_;
  std::filesystem::path target_path_;
};

// Where the system will not copy between two files, the bytes go through
// the copy's own buffer.
TEST_F(CopyTest, CopiesThroughItsBufferWhereTheSystemWillNot) {
  FaultyFiles refusing(
      disk_,
      Fault{.call = Call::Copy, .error = std::make_error_code(std::errc::operation_not_supported)});
  OpenFile source = source_holding(refusing, "0123456789");
  OpenFile written = target(refusing, target_path_);
  const CopyResult result = copy_in_chunks(refusing, source, 2, written, 0, 6, announcing());
  EXPECT_EQ(announced_, std::vector<std::uint64_t>{0});
  EXPECT_EQ(result.copied, 6u);
  EXPECT_FALSE(result.error);
  EXPECT_EQ(refusing.calls_of(Call::Copy), 1);
  EXPECT_EQ(bytes_of(target_path_), "234567");
}

TEST_F(CopyTest, MovesARangeTowardsTheFrontOfItsOwnFile) {
  // Chunks far longer than the distance moved: each is read before it is
  // written.
  const std::size_t length = kChunkSize + 100;
  std::string bytes(length + 3, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  OpenFile source = source_holding(disk_, bytes);
  OpenFile written = target(disk_, source_path_);
  const CopyResult result =
      copy_in_chunks(disk_, source, 3, written, 0, length, {.overlapping = true});
  EXPECT_EQ(result.copied, length);
  disk_.close(written);
  EXPECT_TRUE(bytes_of(source_path_) == bytes.substr(3) + bytes.substr(length));
}

TEST_F(CopyTest, StopsWhenTheSourceEnds) {
  OpenFile source = source_holding(disk_, "0123");
  OpenFile written = target(disk_, target_path_);
  const CopyResult result = copy_in_chunks(disk_, source, 0, written, 0, 10, announcing());
  // The second pass moves nothing: the source has ended.
  EXPECT_EQ(announced_, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(result.copied, 4u);
  EXPECT_FALSE(result.error);
  EXPECT_EQ(bytes_of(target_path_), "0123");
}

TEST_F(CopyTest, StopsWhenTheTargetTakesNoMore) {
  FaultyFiles full(disk_, Fault{.call = Call::Copy,
                                .error = std::make_error_code(std::errc::no_space_on_device)});
  OpenFile source = source_holding(full, "0123");
  OpenFile written = target(full, target_path_);
  const CopyResult result = copy_in_chunks(full, source, 0, written, 0, 4, announcing());
  EXPECT_EQ(announced_, std::vector<std::uint64_t>{0});
  EXPECT_EQ(result.copied, 0u);
  EXPECT_EQ(result.error, std::errc::no_space_on_device);
}

// A chunk moved in passes smaller than itself, as a watched copy moves it,
// is announced once.
TEST_F(CopyTest, AnnouncesChunksNotPasses) {
  FaultyFiles refusing(
      disk_,
      Fault{.call = Call::Copy, .error = std::make_error_code(std::errc::operation_not_supported)});
  const std::string bytes(kChunkSize + 10, 'x');
  OpenFile source = source_holding(refusing, bytes);
  OpenFile written = target(refusing, target_path_);
  CopyOptions options = announcing();
  options.pass_size = kChunkSize / 4;
  const CopyResult result = copy_in_chunks(refusing, source, 0, written, 0, bytes.size(), options);
  EXPECT_EQ(announced_, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(result.copied, bytes.size());
  EXPECT_TRUE(bytes_of(target_path_) == bytes);
}

// Once a stop request has come, a copy that stops on request stops after
// its next pass, with the request as its error; one that does not, as an
// undo's, copies to its end. The request is a real signal, raised in a
// process of the test's own.
TEST_F(CopyTest, StopsBetweenPassesOnRequest) {
  if (platform::kModes == platform::Modes::WindowsAttributes) {
    GTEST_SKIP() << "Windows asks a console program to stop through its console";
  }
  EXPECT_EXIT(
      {
        platform::catch_stop_signals();
        std::raise(SIGTERM);
        OpenFile source = source_holding(disk_, "0123456789");
        OpenFile written = target(disk_, target_path_);
        const CopyResult stopped = copy_in_chunks(disk_, source, 0, written, 0, 10,
                                                  {.pass_size = 4, .stops_on_request = true});
        const bool stopped_after_a_pass = stopped.copied == 4 &&
                                          stopped.error.message() == "stopped by SIGTERM" &&
                                          bytes_of(target_path_) == "0123";
        const CopyResult whole = copy_in_chunks(disk_, source, 0, written, 0, 10, {.pass_size = 4});
        std::exit(stopped_after_a_pass && whole.copied == 10 && !whole.error ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The first request is kept; a second ends the process by its own signal's
// default action.
TEST_F(CopyTest, ASecondStopRequestEndsTheProcess) {
  if (platform::kModes == platform::Modes::WindowsAttributes) {
    GTEST_SKIP() << "Windows asks a console program to stop through its console";
  }
  // A wait status that holds the signal's number alone: the process was
  // ended by that signal.
  EXPECT_EXIT(
      {
        platform::catch_stop_signals();
        std::raise(SIGINT);
        std::raise(SIGTERM);
        std::exit(0);
      },
      [](int status) { return status == SIGTERM; }, "");
}

}  // namespace
}  // namespace quilbor::io
