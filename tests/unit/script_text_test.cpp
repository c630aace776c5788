/*
 * Checks that split_lines cuts a script at CR LF pairs alone, gives each line's text up to any
 * NUL, drops text behind the last pair, and keeps every line of a long script. Each case pairs a
 * script with the lines expected of it.
 */
#include "script/script_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quilbor {
namespace {

struct SplitCase {
  std::string script;
  std::vector<std::string> lines;
};

// A failing case is named by its script, printed with its control bytes escaped.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.script); }

class SplitLinesTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLinesTest, CutsAtCrLfPairsOnly) {
  // The views point into the parameter's script, which outlives them; copying them into strings
  // lets them be compared with the expected lines.
  const std::vector<std::string_view> lines = split_lines(GetParam().script);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), GetParam().lines);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Scripts, SplitLinesTest,
    ::testing::Values(SplitCase{"", {}}, SplitCase{"a", {}}, SplitCase{"\r", {}},
                      SplitCase{"\r\n", {""}}, SplitCase{"a\r\nb\r\n", {"a", "b"}},
                      // Text behind the last pair is no line.
                      SplitCase{"a\r\nb", {"a"}}, SplitCase{"a\r\nb\r", {"a"}},
                      // Lone CR and LF stay inside their line.
                      SplitCase{"a\nb\n", {}}, SplitCase{"a\nb\r\n", {"a\nb"}},
                      SplitCase{"a\rb\r\n", {"a\rb"}}, SplitCase{"a\r\r\n", {"a\r"}},
                      SplitCase{"\n\r\n\r", {"\n"}},
                      SplitCase{"a\r\n\r\n\r\nb\r\n", {"a", "", "", "b"}},
                      // A NUL ends its line's text.
                      SplitCase{"a\0b\r\nc\r\n"s, {"a", "c"}}, SplitCase{"\0\r\n"s, {""}}));

TEST(SplitLinesTest, HasNoLimitOnTheNumberOfLines) {
  std::string script;
  // i runs from 0 to 39999, so the last line is "39999".
  for (int i = 0; i < 40000; ++i) script += std::to_string(i) + "\r\n";
  const std::vector<std::string_view> lines = split_lines(script);
  ASSERT_EQ(lines.size(), 40000u);
  EXPECT_EQ(lines.back(), "39999");
}

}  // namespace
}  // namespace quilbor
