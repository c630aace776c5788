/*
 * Checks Sha256 against known digests and against sha256sum, feeding each message in pieces of
 * several sizes so that a digest must not depend on where its input is cut.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "scratch.h"

namespace quilbor::platform {
namespace {

// Each byte becomes two lowercase hex digits; pair also holds the NUL that snprintf writes.
std::string hex(const Sha256Digest& digest) {
  std::string text;
  for (const std::byte b : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", std::to_integer<unsigned>(b));
    text += pair;
  }
  return text;
}

// Given in pieces of `piece` bytes, as a check reads a file.
std::string digest_of(const std::string& bytes, std::size_t piece) {
  Sha256 hash;
  EXPECT_FALSE(hash.error()) << hash.error().message();
  // The last piece is cut to what remains: a million bytes in pieces of 0x100000 is one piece of
  // 1000000. Empty input makes no update before finish.
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    hash.update(std::as_bytes(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at))));
  }
  return hex(hash.finish());
}

struct Vector {
  std::string message;
  std::string digest;
};

// The examples of FIPS 180-2 and NIST's short messages.
TEST(Sha256Test, GivesTheDigestsOfNistsExamples) {
  for (const Vector& vector :
       {Vector{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        Vector{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        Vector{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        Vector{std::string(1000000, 'a'),
               "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}}) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{64}, std::size_t{0x100000}}) {
      // Byte-at-a-time is skipped only for the million-byte message; the three short ones still
      // take it.
      if (vector.message.size() > 100 && piece == 1) continue;
      EXPECT_EQ(digest_of(vector.message, piece), vector.digest)
          << vector.message.size() << " bytes in pieces of " << piece;
    }
  }
}

// The system's own tool says the same of bytes of every value.
TEST(Sha256Test, SaysWhatSha256sumSays) {
  // Under Wine, the end-to-end cases hold the Windows build's digests
  // against sha256sum instead.
  if (kModes == Modes::WindowsAttributes) GTEST_SKIP() << "sha256sum is a Linux program";
  if (!std::filesystem::exists("/usr/bin/sha256sum")) GTEST_SKIP() << "no sha256sum here";
  // The scratch path serves here as a file, not a folder.
  const std::filesystem::path file = testing::scratch_folder();
  std::string bytes;
  // i * 7 + i / 509, cut to a char, runs through every byte value.
  for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>(i * 7 + i / 509));
  std::ofstream(file, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::FILE* tool = ::popen(("/usr/bin/sha256sum " + file.string()).c_str(), "r");
  ASSERT_NE(tool, nullptr);
  // sha256sum prints the digest first; the zeroed 65th char ends the 64 hex digits read.
  char said[65] = {};
  ASSERT_EQ(std::fread(said, 1, 64, tool), 64u);
  ::pclose(tool);
  std::filesystem::remove(file);
  EXPECT_EQ(digest_of(bytes, 4096), said);
}

}  // namespace
}  // namespace quilbor::platform
