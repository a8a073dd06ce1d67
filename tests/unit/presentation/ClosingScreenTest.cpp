#include "presentation/ClosingScreen.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "presentation/ConsoleChannel.h"
#include "tests/support/MemoryHost.h"
#include "tests/support/ScreenText.h"

namespace {

#define ESC "\x1b"

constexpr std::uint8_t kLightGrey = 0x07, kBrightWhite = 0x0F;
const std::string kRule(80, '-');

TEST(ClosingScreenTest, FixedLinesAreExact) {
  const std::vector<std::string> lines = ClosingScreen::lines();
  ASSERT_EQ(lines.size(), 13u);
  const std::string kFixed[] = {
      ESC "[0m" + kRule + ESC "[31C" ESC "[0;1mzarn, in nine five.",
      ESC "[0m" + kRule,
      ESC "[13C..now that you are finished with that, zip up the",
      ESC "[9Cfile XX-zarn.app (XX being your handle), along with some",
      ESC "[9C                    samples of your work..",
      "",
      ESC "[13Cplease upload the zipped file to plOx, at " + std::string(BoardDialUpNumber),
      "",
  };
  for (std::size_t i = 0; i < std::size(kFixed); ++i) EXPECT_EQ(lines[5 + i], kFixed[i]) << i + 6;

  ASSERT_EQ(BoardDialUpNumber.size(), 12u);
  for (std::size_t i = 0; i < BoardDialUpNumber.size(); ++i)
    EXPECT_TRUE(i == 3 || i == 7 ? BoardDialUpNumber[i] == '-'
                                 : std::isdigit(static_cast<unsigned char>(BoardDialUpNumber[i])))
        << BoardDialUpNumber;
}

TEST(ClosingScreenTest, DrawnFromRowOneLandsWhereTheRulesWrapIt) {
  MemoryMachine mm;
  Machine& m = mm.machine;
  ClosingScreen::draw(m, ConsoleChannel::open(m));

  ExpectScreenText(
      m.screen,
      {
          {6, 1, kRule, kLightGrey},
          {7, 32, "zarn, in nine five.", kBrightWhite},
          {8, 1, kRule, kLightGrey},
          {10, 14, "..now that you are finished with that, zip up the", kLightGrey},
          {11, 10, "file XX-zarn.app (XX being your handle), along with some", kLightGrey},
          {12, 30, "samples of your work..", kLightGrey},
          {14, 14, "please upload the zipped file to plOx, at ", kLightGrey},
          {14, 56, std::string(BoardDialUpNumber), kLightGrey},
      });

  for (const int row : {9, 13, 15, 16}) EXPECT_EQ(mm.row(row), std::string(80, ' ')) << row;
  EXPECT_EQ(m.screen.cursor(), (Position{16, 1}));
  EXPECT_EQ(m.console.attribute(), kLightGrey);
}

}  // namespace
