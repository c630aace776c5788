// What a dry run knows a file holds, as pieces of the files before the run:
// random copies, moves, sums and lengths, played on bytes in memory beside
// the pieces, must read back as the same bytes.
#include "model/contents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace quilbor::model {
namespace {

using Bytes = std::vector<std::byte>;

Bytes random_bytes(std::mt19937& dice, std::size_t size) {
  Bytes bytes(size);
  for (std::byte& b : bytes) b = static_cast<std::byte>(dice());
  return bytes;
}

Bytes slice(const Bytes& bytes, std::size_t at, std::size_t length) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(at),
          bytes.begin() + static_cast<std::ptrdiff_t>(at + length)};
}

// Writes `part` over `bytes` at `at`, zeros between their end and `at`.
void put_bytes(Bytes& bytes, std::size_t at, const Bytes& part) {
  if (part.empty()) return;
  if (bytes.size() < at + part.size()) bytes.resize(at + part.size());
  std::ranges::copy(part, bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

class ContentsTest : public ::testing::Test {
 protected:
  Bytes read(const Contents& contents, std::size_t at, std::size_t length) const {
    Bytes bytes(length);
    const ReadBefore read_before = [&](std::size_t file, std::uint64_t position,
                                       std::span<std::byte> into) {
      const Bytes& held = before_[file];
      if (position + into.size() > held.size()) return std::make_error_code(std::errc::io_error);
      std::copy_n(held.begin() + static_cast<std::ptrdiff_t>(position), into.size(), into.begin());
      return std::error_code();
    };
    EXPECT_FALSE(read_contents(contents, at, bytes, read_before));
    return bytes;
  }

  std::vector<Bytes> before_;
};

TEST_F(ContentsTest, ReadsBackWhatRandomLinesLeave) {
  std::mt19937 dice(7);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    before_ = {random_bytes(dice, 1 + dice() % 600), random_bytes(dice, 1 + dice() % 600)};
    std::vector<Bytes> files = before_;
    std::vector<Contents> contents = {bytes_before(0, before_[0].size()),
                                      bytes_before(1, before_[1].size())};
    for (int step = 0; step < 12; ++step) {
      const std::size_t to = dice() % 2;
      const std::size_t from = dice() % 2;
      const std::size_t to_length = files[to].size();
      const std::size_t from_length = files[from].size();
      const std::size_t at = dice() % (to_length + 40);
      switch (dice() % 4) {
        case 0: {  // a copy, or a move within one file
          if (from_length == 0) break;
          const std::size_t source = dice() % from_length;
          const std::size_t length = 1 + dice() % (from_length - source);
          copy_part(contents[from], source, contents[to], at, length);
          put_bytes(files[to], at, slice(files[from], source, length));
          break;
        }
        case 1: {  // bytes added where both files hold them
          const std::size_t most = std::min(to_length, from_length);
          if (most == 0) break;
          const std::size_t length = 1 + dice() % most;
          const std::size_t position = dice() % (to_length - length + 1);
          const std::size_t addends = dice() % (from_length - length + 1);
          put(contents[to], position,
              sum(part_of(contents[to], position, length),
                  part_of(contents[from], addends, length)));
          // Read before written, as through the line's buffers.
          const Bytes addend_bytes = slice(files[from], addends, length);
          for (std::size_t i = 0; i < length; ++i) {
            files[to][position + i] =
                static_cast<std::byte>(std::to_integer<unsigned>(files[to][position + i]) +
                                       std::to_integer<unsigned>(addend_bytes[i]));
          }
          break;
        }
        case 2: {  // zeros, as a hole
          const std::size_t length = 1 + dice() % 50;
          put(contents[to], at, Piece{length, Zeros{}});
          put_bytes(files[to], at, Bytes(length));
          break;
        }
        default: {  // a new length
          const std::size_t length = dice() % (to_length + 100);
          set_length(contents[to], length);
          files[to].resize(length);
        }
      }
      for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(length_of(contents[i]), files[i].size()) << "step " << step;
        ASSERT_TRUE(read(contents[i], 0, files[i].size()) == files[i]) << "step " << step;
      }
    }
  }
}

TEST_F(ContentsTest, KnowsWhereItsBytesAreUnknown) {
  Contents contents = bytes_before(0, 100);
  put(contents, 40, Piece{10, Unknown{}});
  EXPECT_TRUE(holds_unknown(contents, 0, 100));
  EXPECT_TRUE(holds_unknown(contents, 49, 1));
  EXPECT_FALSE(holds_unknown(contents, 0, 40));
  EXPECT_FALSE(holds_unknown(contents, 50, 50));
  // A sum with an unknown byte in it is unknown whole.
  const Contents summed = sum(part_of(contents, 0, 20), part_of(contents, 35, 20));
  EXPECT_TRUE(holds_unknown(summed, 0, 1));
  // Bytes written over the unknown ones are known again.
  put(contents, 30, Piece{30, Zeros{}});
  EXPECT_FALSE(holds_unknown(contents, 0, 100));
}

}  // namespace
}  // namespace quilbor::model
