#include <filesystem>
#include <string>

#include "tests/support/GoldenScreen.h"
#include "tests/support/PtyScreen.h"

namespace zarn {

namespace {

constexpr std::string_view kPause = "Hit any key to return to system";

// Application files left in the working directory.
int ApplicationFiles(const PtyScreen& pty) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(pty.dir())) {
    if (entry.path().filename().string().ends_with("-ZARN.APP")) ++count;
  }
  return count;
}

void ExpectTerminalGivenBack(const PtyScreen& pty) {
  EXPECT_TRUE(SameTermios(pty.termiosBefore(), pty.termiosNow()))
      << "before: " << DescribeTermios(pty.termiosBefore())
      << "\nafter:  " << DescribeTermios(pty.termiosNow());
  EXPECT_TRUE(pty.cursor().visible);
  EXPECT_TRUE(pty.autowrapOnAtEnd());
  EXPECT_TRUE(pty.renditionResetAtEnd());
}

TEST(Run, TypedAtTheTerminalShowsEachStageWritesTheApplicationAndSignsOff) {
  PtyScreen pty;
  pty.start();
  ASSERT_TRUE(WaitForKeyBanner(pty, 17));
  EXPECT_TRUE(ScreenMatches(Golden("title"), pty.image()));
  ASSERT_TRUE(TypeQuestionnaire(pty));
  EXPECT_TRUE(ScreenMatches(Golden("questionnaire"), pty.image()));
  EXPECT_EQ(ApplicationFiles(pty), 0) << "the file is written after the second key wait";

  pty.type(" ");
  ASSERT_TRUE(WaitForKeyBanner(pty, 16)) << "the closing screen leaves the cursor on row 16";
  EXPECT_EQ(pty.fileContents("MO-ZARN.APP"), ExampleApplication());
  EXPECT_EQ(ApplicationFiles(pty), 1);
  EXPECT_TRUE(ScreenMatches(Golden("closing"), pty.image()));

  pty.type(" ");
  const ExitResult result = pty.waitExit();
  EXPECT_EQ(result.code, 0) << result.describe();
  EXPECT_TRUE(ScreenMatches(Golden("signoff"), pty.image()));
  ExpectTerminalGivenBack(pty);
}

TEST(Run, CtrlCDuringAnAnswerShowsBreakAndPausesWithoutWritingTheFile) {
  PtyScreen pty;
  pty.start();
  ASSERT_TRUE(WaitForKeyBanner(pty, 17));
  pty.type(" ");
  ASSERT_TRUE(pty.waitForPrompt("handle: "));
  pty.type("moth");
  ASSERT_TRUE(pty.waitForPrompt("handle: ", "moth"));

  pty.type("\x03x");  // the x is already waiting when the stop begins, so it cannot end the pause
  ASSERT_TRUE(pty.waitForText(18, 1, kPause));
  EXPECT_EQ(pty.row(17), "handle: moth*Break*");
  ASSERT_TRUE(pty.waitBlockedOnInput());

  pty.type("y");
  const ExitResult result = pty.waitExit();
  EXPECT_EQ(result.code, 130) << result.describe();
  EXPECT_EQ(ApplicationFiles(pty), 0);
  ExpectTerminalGivenBack(pty);
}

TEST(Run, AnAbbreviationThatMakesNoFileNameEndsWithTheErrorReportAndThePause) {
  PtyScreen pty;
  pty.start();
  Answers answers;
  answers.abbreviation = "m.";
  ASSERT_TRUE(TypeQuestionnaire(pty, answers));

  pty.type(" x");  // the key that ends the wait, and one typed ahead that the pause discards
  ASSERT_TRUE(pty.waitFor([&] { return pty.findRow(kPause).has_value(); }, "the exit pause"));
  ASSERT_TRUE(pty.waitBlockedOnInput());

  pty.type(" ");
  const ExitResult result = pty.waitExit();
  EXPECT_EQ(result.code, 1) << result.describe();
  EXPECT_TRUE(ScreenMatches(Golden("error"), pty.image()));
  EXPECT_EQ(ApplicationFiles(pty), 0);
  ExpectTerminalGivenBack(pty);
}

}  // namespace

}  // namespace zarn
