#include <iterator>
#include <string>
#include <vector>

#include "tests/support/PtyScreen.h"
#include "tests/support/TypedGlyphs.h"

namespace zarn {

namespace {

constexpr std::string_view kTitleBanner = "(zArn)application generator v1.0 by vexa";

// Starts the program and waits for the line editor at the first prompt, on row 17.
::testing::AssertionResult AtFirstPrompt(PtyScreen& pty) {
  pty.start();
  if (auto banner = WaitForKeyBanner(pty, 17); !banner) return banner;
  pty.type(" ");
  if (auto ready = pty.waitForPrompt("handle: "); !ready) return ready;
  if (pty.cursor().row != 17) return ::testing::AssertionFailure() << "first prompt not on row 17";
  return ::testing::AssertionSuccess();
}

using Shape = CursorState::Shape;

// Every glyph of a control byte that a paste may bring, as one UTF-8 text.
std::string AllTypedGlyphs() {
  std::string text;
  for (const TypedGlyph& g : kTypedGlyphs) text += g.utf8;
  return text;
}

// Keys as a terminal sends them, and the line and cursor the editor then shows.
struct EditCase {
  const char* name;
  std::string keys;
  std::string shown;
  int cursorIndex;
  Shape shape;
};

const EditCase kEdits[] = {
    {"Typed", "abc", "abc", 3, Shape::Underline},
    {"LeftThenOverwrite", "abc\x1b[D\x1b[DX", "aXc", 2, Shape::Underline},
    {"InsThenInsert", "abc\x1b[D\x1b[D\x1b[2~X", "aXbc", 2, Shape::Block},
    {"InsertOffAgainAfterLeft", "abc\x1b[2~\x1b[DX", "abX", 3, Shape::Underline},
    {"BackspaceAsDel", "abc\x7f", "ab", 2, Shape::Underline},
    {"BackspaceAsCtrlH", "abc\x08", "ab", 2, Shape::Underline},
    {"HomeThenDelete", "abc\x1b[H\x1b[3~", "bc", 0, Shape::Underline},
    {"EndAfterHome", "abc\x1bOH\x1bOF", "abc", 3, Shape::Underline},
    {"CtrlLeftToWordStart", "one two\x1b[1;5D", "one two", 4, Shape::Underline},
    {"CtrlRightToNextWord", "one two\x1b[H\x1b[1;5C", "one two", 4, Shape::Underline},
    {"CtrlEndDeletesToTheEnd", "abcd\x1b[D\x1b[D\x1b[1;5F", "ab", 2, Shape::Underline},
    {"LoneEscErasesTheLine", "abc\x1b", "", 0, Shape::Underline},
    {"TabToTheNextMultipleOfEight", "ab\t", "ab      ", 8, Shape::Underline},
    {"CtrlAShowsItsGlyph", "a\x01z", "a☺z", 3, Shape::Underline},
    {"PastedClearSequenceClearsNothing", "a\x1b[2Jb", "ab", 2, Shape::Underline},
    {"PastedHeartIsText", "i ♥ art", "i ♥ art", 7, Shape::Underline},
    {"PastedControlGlyphsAreText", AllTypedGlyphs(), AllTypedGlyphs(),
     static_cast<int>(std::size(kTypedGlyphs)), Shape::Underline},
};

void PrintTo(const EditCase& c, std::ostream* os) {
  *os << c.name;
}

class Editing : public ::testing::TestWithParam<EditCase> {};

TEST_P(Editing, ShowsTheLineAndCursor) {
  const EditCase& c = GetParam();
  PtyScreen pty;
  ASSERT_TRUE(AtFirstPrompt(pty));
  pty.type(c.keys);
  ASSERT_TRUE(pty.waitForPrompt("handle: ", c.shown, c.cursorIndex));
  EXPECT_EQ(pty.cursor().shape, c.shape);
  EXPECT_EQ(pty.text(12, 21, 40), kTitleBanner) << "the title stays on the screen";
}

INSTANTIATE_TEST_SUITE_P(Keys, Editing, ::testing::ValuesIn(kEdits),
                         [](const auto& info) { return std::string(info.param.name); });

// ♥ is CP437's 0x03, the byte of Ctrl-C: pasted as text it is part of the answer and the file.
TEST(LineInput, APastedHeartGoesIntoTheApplicationFile) {
  PtyScreen pty;
  pty.start();
  Answers answers;
  answers.handle = "i ♥ art";
  ASSERT_TRUE(TypeQuestionnaire(pty, answers));
  EXPECT_TRUE(pty.findRow("handle: i ♥ art").has_value());
  EXPECT_FALSE(pty.findRow("*Break*").has_value());
  pty.type(" ");
  ASSERT_TRUE(WaitForKeyBanner(pty, 16));
  std::string expected = ExampleApplication();
  for (auto at = expected.find("moth"); at != std::string::npos; at = expected.find("moth", at))
    expected.replace(at, 4, "i \x03 art");
  EXPECT_EQ(pty.fileContents("MO-ZARN.APP"), expected);
}

// The key's own byte still stops the program.
TEST(LineInput, AfterAPastedHeartTheCtrlCKeyStillBreaks) {
  PtyScreen pty;
  ASSERT_TRUE(AtFirstPrompt(pty));
  pty.type("i ♥ art");
  ASSERT_TRUE(pty.waitForPrompt("handle: ", "i ♥ art"));
  pty.type("\x03");
  ASSERT_TRUE(pty.waitForText(17, 1, "handle: i ♥ art*Break*"));
  ASSERT_TRUE(pty.waitBlockedOnInput());
  pty.type(" ");
  const ExitResult result = pty.waitExit();
  EXPECT_EQ(result.code, 130) << result.describe();
}

TEST(LineInput, AnAnswerReachingColumn80PutsTheCursorOnTheNextRowAndThePromptBelowIt) {
  PtyScreen pty;
  ASSERT_TRUE(AtFirstPrompt(pty));
  const std::string answer(72, 'w');  // "handle: " takes columns 1-8
  pty.type(answer);
  ASSERT_TRUE(pty.waitFor(
      [&] {
        const CursorState c = pty.cursor();
        return c.visible && c.row == 18 && c.col == 1 && pty.row(17) == "handle: " + answer;
      },
      "the cursor in column 1 of row 18 below the full row"));
  pty.type("\r");
  ASSERT_TRUE(pty.waitForPrompt("ac: "));
  EXPECT_EQ(pty.cursor().row, 19);
  EXPECT_EQ(pty.row(18), "");
}

// A rejected number, and the rows it leaves below the typed line before the prompt comes again.
struct Rejection {
  const char* name;
  std::string typed;
  std::vector<std::string> rows;
};

const Rejection kRejections[] = {
    {"Malformed", "5 pieces", {"", "Redo from start"}},
    {"Overflow", "1E39", {"", "Overflow", "Redo from start"}},
    {"TypeMismatch", "2.5%", {"", "Type mismatch", "Redo from start"}},
};

void PrintTo(const Rejection& c, std::ostream* os) {
  *os << c.name;
}

class RejectedNumber : public ::testing::TestWithParam<Rejection> {};

TEST_P(RejectedNumber, SaysSoAndAsksAgainOnAnEmptyLine) {
  const Rejection& c = GetParam();
  PtyScreen pty;
  ASSERT_TRUE(AtFirstPrompt(pty));
  pty.type("moth\r");
  ASSERT_TRUE(pty.waitForPrompt("ac: "));
  pty.type(c.typed + "\r");
  const int again = 18 + 1 + static_cast<int>(c.rows.size());
  ASSERT_TRUE(pty.waitFor([&] { return pty.cursor().row == again; }, "the prompt asked again"));
  ASSERT_TRUE(pty.waitForPrompt("ac: "));
  EXPECT_EQ(pty.row(18), "ac: " + c.typed);
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    EXPECT_EQ(pty.row(19 + static_cast<int>(i)), c.rows[i]);
  }
  pty.type("7\r");
  EXPECT_TRUE(pty.waitForPrompt("handle abbreviation (2 letters): "));
}

INSTANTIATE_TEST_SUITE_P(Numbers, RejectedNumber, ::testing::ValuesIn(kRejections),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineInput, AnAbbreviationOfOtherThanTwoCharactersIsAskedAgain) {
  PtyScreen pty;
  ASSERT_TRUE(AtFirstPrompt(pty));
  pty.type("moth\r1\rm\r");
  ASSERT_TRUE(pty.waitFor([&] { return pty.cursor().row == 21; }, "the abbreviation asked again"));
  ASSERT_TRUE(pty.waitForPrompt("handle abbreviation (2 letters): "));
  EXPECT_EQ(pty.row(19), "handle abbreviation (2 letters): m");
  EXPECT_EQ(pty.row(20), "it's gotta be 2 letters, phoo!");
  pty.type(" mo \r");
  EXPECT_TRUE(pty.waitForPrompt("position applying for (ans/asc/rip/mods/coder): "));
}

}  // namespace

}  // namespace zarn
