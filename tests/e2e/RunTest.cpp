#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/PtyScreen.h"

namespace {

constexpr std::string_view kCredit = "coded by vexa and tarvel of zarn productions.";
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

TEST(Run, TypedAtTheTerminalWritesTheApplicationThenClosesAndSignsOff) {
  PtyScreen pty;
  pty.start();
  ASSERT_TRUE(TypeQuestionnaire(pty));
  EXPECT_EQ(ApplicationFiles(pty), 0) << "the file is written after the second key wait";

  pty.type(" ");
  ASSERT_TRUE(WaitForKeyBanner(pty, 16)) << "the closing screen leaves the cursor on row 16";
  EXPECT_EQ(pty.fileContents("MO-ZARN.APP"), ExampleApplication());
  EXPECT_EQ(ApplicationFiles(pty), 1);

  for (int row = 1; row <= 5; ++row) {
    EXPECT_NE(pty.row(row), "") << "logo row " << row;
    EXPECT_EQ(pty.cell(row, 80).text, " ") << "the logo never reaches column 80, row " << row;
  }
  EXPECT_EQ(pty.row(6), std::string(80, '-'));
  EXPECT_EQ(pty.row(7), std::string(31, ' ') + "zarn, in nine five.");
  EXPECT_EQ(pty.row(8), std::string(80, '-'));
  EXPECT_EQ(pty.row(9), "");
  EXPECT_EQ(pty.row(10),
            std::string(13, ' ') + "..now that you are finished with that, zip up the");
  EXPECT_EQ(pty.row(11),
            std::string(9, ' ') + "file XX-zarn.app (XX being your handle), along with some");
  EXPECT_EQ(pty.row(12), std::string(29, ' ') + "samples of your work..");
  EXPECT_EQ(pty.row(13), "");
  EXPECT_TRUE(std::regex_match(
      pty.row(14),
      std::regex(" {13}please upload the zipped file to plOx, at \\d{3}-\\d{3}-\\d{4}")))
      << pty.row(14);
  EXPECT_EQ(pty.row(15), "");
  EXPECT_EQ(pty.cell(7, 32).fg, vga::white);
  EXPECT_EQ(pty.cell(14, 14).fg, vga::lightGrey);

  pty.type(" ");
  ASSERT_TRUE(pty.waitForText(1, 18, kCredit));
  const ExitResult result = pty.waitExit();
  EXPECT_EQ(result.code, 0) << result.describe();

  EXPECT_EQ(pty.row(1), std::string(17, ' ') + std::string(kCredit));
  for (int row = 2; row <= PtyScreen::kRows; ++row) EXPECT_EQ(pty.row(row), "") << "row " << row;
  for (int col = 18; col <= 62; ++col) {
    if (pty.cell(1, col).text != " ") {
      EXPECT_EQ(pty.cell(1, col).fg, vga::darkGrey) << "column " << col;
    }
  }
  EXPECT_EQ(pty.cursor().row, 1);
  EXPECT_EQ(pty.cursor().col, 1);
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
  const int pause = *pty.findRow(kPause);
  EXPECT_EQ(pty.row(pause), kPause);
  EXPECT_EQ(pty.row(pause - 1), "");
  EXPECT_TRUE(std::regex_match(
      pty.row(pause - 2),
      std::regex("Bad file name in module ZAZOVAZ  at address [0-9A-F]{4}:[0-9A-F]{4}")))
      << pty.row(pause - 2);
  ASSERT_TRUE(pty.waitBlockedOnInput());

  pty.type(" ");
  const ExitResult result = pty.waitExit();
  EXPECT_EQ(result.code, 1) << result.describe();
  EXPECT_EQ(pty.findRow("please upload"), std::nullopt) << "no closing screen";
  EXPECT_EQ(ApplicationFiles(pty), 0);
  ExpectTerminalGivenBack(pty);
}

}  // namespace
