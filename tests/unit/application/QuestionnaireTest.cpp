#include "application/Questionnaire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/ApplicationAnswers.h"
#include "tests/support/MemoryHost.h"

namespace zarn {

namespace {

std::string Padded(std::string_view text) {
  std::string row(text);
  row.resize(TextScreen::kCols, ' ');
  return row;
}

// Each answer typed and finished with Enter.
std::string Typed(const std::vector<std::string>& answers) {
  std::string keys;
  for (const std::string& a : answers) keys += a + "\r";
  return keys;
}

TEST(Questionnaire, FillsTheAnswersPromptByPromptFromRow17) {
  MemoryMachine mm;
  mm.keys.addBytes(
      Typed({"moth", "5", "zq", "ans", "3", "none", "zarn", "y", "4", "fun", "art", "friends"}),
      /*typedAhead=*/false);
  mm.machine.screenWriter.locate(17, 1);
  ApplicationAnswers a;
  RunQuestionnaire(mm.machine, a);

  EXPECT_EQ(a.handle, "moth");
  EXPECT_EQ(a.ac, 5.0f);
  EXPECT_EQ(a.abbreviation, "zq");
  EXPECT_EQ(a.position, "ans");
  EXPECT_EQ(a.yearsDrawing, 3.0f);
  EXPECT_EQ(a.pastAffiliations, "none");
  EXPECT_EQ(a.currentAffiliations, "zarn");
  EXPECT_EQ(a.releaseMonthly, "y");
  EXPECT_EQ(a.piecesPerMonth, 4.0f);
  EXPECT_EQ(a.reason1, "fun");
  EXPECT_EQ(a.reason2, "art");
  EXPECT_EQ(a.reason3, "friends");
  EXPECT_EQ(a.fileName, "");

  // What the prompts and answers look like on the screen: the golden questionnaire screen
  // (FlowTest). Thirteen lines from row 17 have scrolled the window up to leave row 24 empty.
  EXPECT_EQ(mm.row(24), Padded(""));
  EXPECT_EQ(mm.machine.screenWriter.position(), (WriterPosition{24, 1}));
}

TEST(Questionnaire, AbbreviationMustBeTwoBytesAfterTheReader) {
  struct Case {
    std::string typed;
    std::string kept;  // empty: refused, then "zq" is typed
  };
  const std::vector<Case> cases = {
      {"a", ""},        {"abc", ""},  {"", ""},     {"a b", ""},
      {"  z9  ", "z9"}, {"-.", "-."}, {"42", "42"}, {"\"a \"", "a "},  // quoted, the blank is kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const bool refused = c.kept.empty();
    MemoryMachine mm;
    std::vector<std::string> answers = {"moth", "5", c.typed};
    if (refused) answers.push_back("zq");
    for (const char* rest : {"ans", "3", "", "", "", "0", "", "", ""}) answers.push_back(rest);
    mm.keys.addBytes(Typed(answers));
    mm.machine.screenWriter.locate(1, 1);
    ApplicationAnswers a;
    RunQuestionnaire(mm.machine, a);

    EXPECT_EQ(a.abbreviation, refused ? "zq" : c.kept);
    EXPECT_EQ(mm.row(3), Padded("handle abbreviation (2 letters): " + c.typed));
    if (refused) {
      EXPECT_EQ(mm.row(4), Padded("it's gotta be 2 letters, phoo!"));
      EXPECT_EQ(mm.row(5), Padded("handle abbreviation (2 letters): zq"));
    } else {
      EXPECT_EQ(mm.row(4).substr(0, 21), "position applying for");
    }
  }
}

}  // namespace

}  // namespace zarn
