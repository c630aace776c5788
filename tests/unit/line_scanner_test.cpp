#include "script/line_scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace quilbor {
namespace {

struct ScanCase {
  std::string text;
  int field_count;
  std::string command;
  std::string container_path;
  std::string external_path;
  std::uint64_t offset;
  std::uint64_t size;
  std::uint64_t external_offset;
  int too_wide_field = 0;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ScanLineTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanLineTest, FillsTheFieldsItMatches) {
  const ScanCase& expected = GetParam();
  // A line that sets fewer fields must not show the previous line's numbers.
  ScriptLine line{"old", "old", "old", 1, 2, 3, 4};
  const ScanResult result = scan_line(expected.text, line);
  EXPECT_EQ(result.field_count, expected.field_count);
  if (expected.field_count >= 1) {
    EXPECT_EQ(line.command, expected.command);
  }
  if (expected.field_count >= 2) {
    EXPECT_EQ(line.container_path, expected.container_path);
  }
  if (expected.field_count >= 3) {
    EXPECT_EQ(line.external_path, expected.external_path);
  }
  EXPECT_EQ(line.offset, expected.offset);
  EXPECT_EQ(line.size, expected.size);
  EXPECT_EQ(line.external_offset, expected.external_offset);
  EXPECT_EQ(result.too_wide_field, expected.too_wide_field);
}

constexpr std::uint64_t kUnset = kAllBits;

INSTANTIATE_TEST_SUITE_P(
    Lines, ScanLineTest,
    ::testing::Values(
        ScanCase{"", 0, "", "", "", kUnset, kUnset, 0},
        ScanCase{" \t\v\f ", 0, "", "", "", kUnset, kUnset, 0},
        ScanCase{"Insert", 1, "Insert", "", "", kUnset, kUnset, 0},
        ScanCase{"Insert c.bin e.bin 10", 4, "Insert", "c.bin", "e.bin", 0x10, kUnset, 0},
        ScanCase{"Insert c.bin e.bin 10 20", 5, "Insert", "c.bin", "e.bin", 0x10, 0x20, 0},
        ScanCase{"Insert c.bin e.bin 10 20 3", 6, "Insert", "c.bin", "e.bin", 0x10, 0x20, 3},
        ScanCase{"Insert c.bin e.bin 1 2 3 4 5", 6, "Insert", "c.bin", "e.bin", 1, 2, 3},
        // Every white space byte separates fields, and leading space is skipped.
        ScanCase{"  Insert\tc.bin\ve.bin\fA\rb\nC", 6, "Insert", "c.bin", "e.bin", 0xA, 0xB, 0xC},
        // Digits in either case, an optional 0x, an optional sign.
        ScanCase{"I c e 0x1f 0XaB fFfF", 6, "I", "c", "e", 0x1F, 0xAB, 0xFFFF},
        // A minus sign gives the two's complement in 64 bits.
        ScanCase{"I c e +A -1 -A", 6, "I", "c", "e", 0xA, kUnset, 0xFFFFFFFFFFFFFFF6},
        ScanCase{"I c e FFFFFFFF 00000000FFFFFFFF 0", 6, "I", "c", "e", 0xFFFFFFFF, 0xFFFFFFFF, 0},
        // Sixteen digits fill 64 bits; leading zeros take no room.
        ScanCase{"I c e 140000000 FFFFFFFFFFFFFFFF 0x0123456789ABCDEF", 6, "I", "c", "e",
                 0x140000000, kUnset, 0x0123456789ABCDEF},
        ScanCase{"I c e 00000000000000000001 2", 5, "I", "c", "e", 1, 2, 0},
        // A number reads as far as its digits go; the next field starts there.
        ScanCase{"I c e 10 20 end", 6, "I", "c", "e", 0x10, 0x20, 0xE},
        ScanCase{"I c e 12zz 20", 4, "I", "c", "e", 0x12, kUnset, 0},
        ScanCase{"I c e 10 20 0x", 6, "I", "c", "e", 0x10, 0x20, 0},
        ScanCase{"I c e 0xg 20", 4, "I", "c", "e", 0, kUnset, 0},
        // A field that is no number stops the scan.
        ScanCase{"I c e zz 20", 3, "I", "c", "e", kUnset, kUnset, 0},
        ScanCase{"I c e - 20", 3, "I", "c", "e", kUnset, kUnset, 0},
        ScanCase{"I c e 0x 20", 4, "I", "c", "e", 0, kUnset, 0},
        // Seventeen digits are too wide for 64 bits: the field counts, and
        // the scan says which.
        ScanCase{"I c e 10000000000000000 20", 5, "I", "c", "e", 0, 0x20, 0, 4}));

TEST(ScanLineTest, NamesTheTextOfTheFirstNumberTooWide) {
  ScriptLine line;
  const ScanResult result = scan_line("I c e 1 0x123456789ABCDEF01 FFFFFFFFFFFFFFFFF", line);
  EXPECT_EQ(result.too_wide_field, 5);
  EXPECT_EQ(result.too_wide_text, "0x123456789ABCDEF01");
}

TEST(ScanLineTest, WordsHaveNoLengthLimit) {
  const std::string long_word(100000, 'p');
  ScriptLine line;
  EXPECT_EQ(scan_line("Insert " + long_word + " e 1 2", line).field_count, 5);
  EXPECT_EQ(line.container_path, long_word);
}

TEST(UnescapeSpacesTest, EveryCaretBecomesASpace) {
  std::string path = "^My^^Data\\c.bin^";
  unescape_spaces(path);
  EXPECT_EQ(path, " My  Data\\c.bin ");
}

}  // namespace
}  // namespace quilbor
