#include "presentation/ClosingScreen.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "presentation/ConsoleChannel.h"
#include "tests/support/GoldenScreen.h"
#include "tests/support/MemoryHost.h"

namespace zarn {

namespace {

#define ESC "\x1b"

constexpr std::uint8_t kLightGrey = 0x07;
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

  // The golden closing screen has the key banner below, on row 16.
  EXPECT_TRUE(ScreenMatches(Golden("closing"), m.screen, {1, 15}));
  EXPECT_EQ(mm.row(16), std::string(80, ' '));
  EXPECT_EQ(m.screen.cursor(), (Position{16, 1}));
  EXPECT_EQ(m.console.attribute(), kLightGrey);
}

}  // namespace

}  // namespace zarn
