#include "presentation/TitleScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "presentation/ConsoleChannel.h"
#include "tests/support/GoldenScreen.h"
#include "tests/support/MemoryHost.h"

namespace zarn {

namespace {

constexpr std::uint8_t kDarkGrey = 0x08;

// A text as it is written in the drawings' notation: "ESC" for the escape byte, every other
// character for its CP437 byte.
std::string Cp437Notation(std::string_view text) {
  std::string bytes;
  for (std::size_t at = 0;;) {
    const std::size_t esc = text.find("ESC", at);
    bytes += Cp437Text(text.substr(at, esc - at));
    if (esc == std::string_view::npos) return bytes;
    bytes += '\x1b';
    at = esc + 3;
  }
}

TEST(TitleScreenTest, FixedLinesAreExact) {
  const std::vector<std::string_view> lines = TitleScreen::lines();
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(
      lines[10],
      Cp437Notation("ESC[0;1;30m-───-░─────--───-──── - ESC[0;33m▀▀▀  ESC[0;1;30m--────────"
                    "─────────-────────────░───--─────────-───ESC[20CESC[0m(ESC[0;1;31mzArnESC"
                    "[0m)application generator v1.0 by vexa"));
  EXPECT_EQ(lines[11], Cp437Notation("ESC[0;1;30m──--────-────────────────-───────────Z───────────"
                                     "──--─ ─-───────────:──────-────ESC[37C:"));
  EXPECT_EQ(lines[12], "\x1b[37C.");
  EXPECT_EQ(lines[13], "");
}

TEST(TitleScreenTest, DrawnFromRowOneLandsWhereTheRulesWrapIt) {
  MemoryMachine mm;
  Machine& m = mm.machine;
  TitleScreen::draw(m, ConsoleChannel::open(m));

  // The golden title has the key banner below, on row 17.
  EXPECT_TRUE(ScreenMatches(Golden("title"), m.screen, {1, 16}));
  EXPECT_EQ(m.screen.cursor(), (Position{17, 1}));
  EXPECT_EQ(m.console.attribute(), kDarkGrey);
}

}  // namespace

}  // namespace zarn
