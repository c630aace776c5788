/*
 * Checks the CRC-32C function against known check values, and checks that the table-driven version
 * matches crc32c. It also checks that a checksum can be carried across pieces by passing the
 * running value back in as the crc argument.
 */
#include "journal/crc32c.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quilbor::journal {
namespace {

// Views the text's characters as bytes, with no copy.
std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

// A crc of 0 starts a fresh checksum; any other value continues one.
std::uint32_t checksum(std::string_view text, std::uint32_t crc = 0) {
  return crc32c(crc, bytes_of(text));
}

TEST(Crc32cTest, GivesTheCastagnoliChecksum) {
  // The check value of the CRC-32C catalogue, and RFC 3720's 32 zero bytes.
  EXPECT_EQ(checksum("123456789"), 0xE3069283u);
  EXPECT_EQ(checksum(std::string(32, '\0')), 0x8A9136AAu);
  // With no bytes, the starting value comes back unchanged.
  EXPECT_EQ(checksum(""), 0u);
}

// Lengths cover empty input, single bytes, and lengths on and beside multiples of eight. The seed
// of 5 checks that both versions treat a nonzero start the same way.
TEST(Crc32cTest, TablesGiveWhatTheProcessorGives) {
  for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 63u, 4096u}) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(i * 131 + 7);
    EXPECT_EQ(crc32c_from_tables(5, bytes_of(text)), checksum(text, 5)) << length;
  }
}

// Checksumming the tail, seeded with the head's checksum, must equal the checksum of the whole for
// each cut point.
TEST(Crc32cTest, TakesItsBytesInAnyPieces) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text.push_back(static_cast<char>(i * 37 + i / 7));
  const std::uint32_t whole = checksum(text);
  for (std::size_t cut : {1u, 3u, 7u, 8u, 9u, 500u, 999u}) {
    EXPECT_EQ(checksum(std::string_view(text).substr(cut), checksum(text.substr(0, cut))), whole)
        << cut;
  }
}

}  // namespace
}  // namespace quilbor::journal
