/*
 * Checks find_keyword, which maps a script command to a row of the keyword table, against a list
 * of commands and the keyword each should find. A keyword matches when it is a prefix of the
 * command, with ASCII letters compared without case. A command shorter than the keyword it starts,
 * or one matching no keyword, finds no row. Where two keywords match, as Insert and InsertClear do
 * for InsertClearNow, the longer one is chosen.
 */
#include "runner/keyword_table.h"

#include <gtest/gtest.h>

#include <string>

namespace quilbor {
namespace {

struct MatchCase {
  std::string command;
  std::string keyword;  // empty: no row matches
};

// Names each case in gtest's output by its command, printed as a quoted string.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.command); }

class FindKeywordTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FindKeywordTest, MatchesKeywordsAsPrefixesInAnyCase) {
  const KeywordRow* row = find_keyword(GetParam().command);
  if (GetParam().keyword.empty()) {
    EXPECT_EQ(row, nullptr) << row->keyword;
  } else {
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->keyword, GetParam().keyword);
  }
}

// The table's spelling of a keyword may differ from the commands'. For example, ripdata finds
// RIPDATA, and RipRawPicture finds RIPRAWPIC as its prefix.
INSTANTIATE_TEST_SUITE_P(
    Commands, FindKeywordTest,
    ::testing::Values(MatchCase{"Insert", "Insert"}, MatchCase{"iNsErT", "Insert"},
                      MatchCase{"Insertion", "Insert"}, MatchCase{"InsertClea", "Insert"},
                      MatchCase{"InsertClear", "InsertClear"},
                      MatchCase{"insertclear", "InsertClear"},
                      MatchCase{"INSERTCLEAR", "InsertClear"},
                      MatchCase{"InsertClearNow", "InsertClear"}, MatchCase{"Clear", "Clear"},
                      MatchCase{"clearall", "Clear"}, MatchCase{"StoopidPatch", "StoopidPatch"},
                      MatchCase{"STOOPIDPATCHES", "StoopidPatch"}, MatchCase{"ripdata", "RIPDATA"},
                      MatchCase{"RipRawPicture", "RIPRAWPIC"}, MatchCase{"insrawpic", "INSRAWPIC"},
                      MatchCase{"copywithin", "CopyWithin"}, MatchCase{"SETLENGTH", "SetLength"},
                      MatchCase{"AddBytes", "AddBytes"}, MatchCase{"makefolder", "MakeFolder"},
                      MatchCase{"Remove", ""}, MatchCase{"CopyWith", ""}, MatchCase{"Ins", ""},
                      MatchCase{"StoopidPatc", ""}, MatchCase{"xInsert", ""}, MatchCase{"", ""},
                      // Only ASCII letters fold: other bytes compare exactly.
                      MatchCase{"Insert\xC9", "Insert"}, MatchCase{"\xC9nsert", ""},
                      MatchCase{"Ins@rt", ""}, MatchCase{"RIPDAT\x01", ""}));

}  // namespace
}  // namespace quilbor
