// Block devices: a line sees a device's own length, and a journal saves and
// puts back its bytes as a file's. The device is a loop device over a file
// of the scratch folder, named by a node made there too, so that the
// harness's undo, which compares that file byte for byte, checks the
// device's bytes as well.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace quilbor::e2e {
namespace {

constexpr std::size_t kDeviceLength = 0x400000;
const std::string kDeviceBytes = pattern(kDeviceLength, 11);

// A shell command's stdout, without its line end; empty when it failed.
std::string output_of(const std::string& command) {
  std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char block[256];
  while (const std::size_t got = std::fread(block, 1, sizeof block, pipe))
    output.append(block, got);
  if (::pclose(pipe) != 0) return {};
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// A loop device over `backing`, detached again when it goes out of scope.
class LoopDevice {
 public:
  explicit LoopDevice(const std::filesystem::path& backing)
      : device_(output_of("losetup -f --show '" + backing.string() + "'")) {}
  ~LoopDevice() {
    if (!device_.empty()) output_of("losetup -d " + device_);
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  // Empty where none could be attached.
  const std::string& device() const { return device_; }

 private:
  std::string device_;
};

class BlockDeviceTest : public ScratchTest {
 protected:
  // A device node "blk" in the scratch folder for a loop device that holds
  // kDeviceBytes; skips the case where no loop device can be made.
  void SetUp() override {
    if (target().windows || ::geteuid() != 0) GTEST_SKIP() << "needs root on Linux";
    write_file("lf", kDeviceBytes);
    loop_.emplace(path("lf"));
    struct stat device;
    if (loop_->device().empty() || ::stat(loop_->device().c_str(), &device) != 0) {
      GTEST_SKIP() << "no loop device can be attached here";
    }
    ASSERT_EQ(::mknod(path("blk").c_str(), S_IFBLK | 0600, device.st_rdev), 0);
  }

  // The device's bytes, read through the node.
  std::string device_bytes() const {
    std::string bytes(kDeviceLength, '\0');
    const int fd = ::open(path("blk").c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : ::pread(fd, bytes.data(), bytes.size(), 0);
    if (fd >= 0) ::close(fd);
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
  }

  std::optional<LoopDevice> loop_;
};

TEST_F(BlockDeviceTest, AnAtomicRunPutsTheDevicesBytesBack) {
  write_file("e.bin", "hey");
  write_script({"Insert blk e.bin 0 -1", "Insert blk missing.bin 0 -1"});
  expect_run(
      run({"--atomic", "script.qbs"}), 1, "Insert chunk 0\r\nblk - e.bin - Inserted\n",
      {diagnostic(2, "missing.bin", reason(std::errc::no_such_file_or_directory)),
       script_diagnostic("script.qbs", "line 2 failed; every change of this run was undone")});
  EXPECT_EQ(device_bytes(), kDeviceBytes);
}

TEST_F(BlockDeviceTest, AJournalledRunIsUndoneToTheDevicesBytes) {
  write_file("e.bin", pattern(0x2000, 3));
  write_script({"Insert blk e.bin 1000 -1", "Clear blk 0 3FF000 -1"});
  const std::string journal = path("j.undo").string();
  expect_run(run({"-j", journal, "script.qbs"}), 0,
             "Insert chunk 0\r\nblk - e.bin - Inserted\nCleared\r\n");
  std::string changed = kDeviceBytes;
  changed.replace(0x1000, 0x2000, pattern(0x2000, 3));
  changed.replace(0x3FF000, 0x1000, std::string(0x1000, '\0'));
  EXPECT_EQ(device_bytes(), changed);
  const RunResult undone = run({"--undo", journal});
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_EQ(undone.out, console(journal + " - Undone: every file is as it was before the run\n"));
  EXPECT_EQ(device_bytes(), kDeviceBytes);
}

struct DeviceCase {
  std::string name;
  std::string line;
  int status;
  std::string console;
  std::vector<Report> reports;
  // The device's bytes afterwards, where the line changes them.
  std::string device;
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

class DeviceLineTest : public BlockDeviceTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(DeviceLineTest, SeesTheDevicesLength) {
  const DeviceCase& c = GetParam();
  expect_run(run_script({c.line}), c.status, c.console, c.reports);
  EXPECT_EQ(device_bytes(), c.device.empty() ? kDeviceBytes : c.device);
}

const std::string kEmptyDigest = sha256("");

std::string cleared_tail() {
  std::string bytes = kDeviceBytes;
  return bytes.replace(0x3FFFF0, 0x10, std::string(0x10, 'A'));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DeviceLineTest,
    ::testing::Values(
        DeviceCase{
            "ExpectOfItsWholeLength", "Expect blk 0 -1 " + sha256(kDeviceBytes), 0, "", {}, {}},
        DeviceCase{
            "ExpectOfNothing",
            "Expect blk 0 -1 " + kEmptyDigest,
            1,
            "",
            {diagnostic(1, "blk",
                        "expected SHA-256 " + kEmptyDigest +
                            " of its bytes from 0x0 to its end, found " + sha256(kDeviceBytes) +
                            " of 0x400000 bytes; the script was made for another "
                            "version of blk"),
             script_diagnostic(kScript, "the check of line 1 failed; no later line was run")},
            {}},
        DeviceCase{
            "ClearCutAtItsEnd", "Clear blk 41 3FFFF0 100", 0, "Cleared\r\n", {}, cleared_tail()},
        DeviceCase{"ClearPastItsEnd",
                   "Clear blk 41 0x400001 1",
                   1,
                   "",
                   {diagnostic(1, "blk", "offset 0x400001 lies past its end at 0x400000")},
                   {}}));

TEST_F(BlockDeviceTest, RipdataCopiesTheDevicesBytes) {
  expect_run(run_script({"RIPDATA blk out.bin 3FFFF0 100"}), 0, "RIPPED\r\n");
  EXPECT_EQ(read_file("out.bin"), kDeviceBytes.substr(0x3FFFF0));
}

}  // namespace
}  // namespace quilbor::e2e
