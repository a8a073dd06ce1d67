#include "presentation/TitleScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/Cp437.h"
#include "presentation/ConsoleChannel.h"
#include "tests/support/MemoryHost.h"
#include "tests/support/ScreenText.h"

namespace {

constexpr std::uint8_t kDarkGrey = 0x08, kLightGrey = 0x07, kLightRed = 0x0C, kBrown = 0x06;

// A text as it is written in the drawings' notation: "ESC" for the escape byte, every other
// character for its CP437 byte.
std::string Cp437Text(std::string_view utf8) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size();) {
    if (utf8.substr(i, 3) == "ESC") {
      bytes += '\x1b';
      i += 3;
      continue;
    }
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t ch = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k)
      ch = (ch << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    bytes += static_cast<char>(Cp437::fromUnicode(ch).value());
    i += static_cast<std::size_t>(length);
  }
  return bytes;
}

TEST(TitleScreenTest, FixedLinesAreExact) {
  const std::vector<std::string_view> lines = TitleScreen::lines();
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[10],
            Cp437Text("ESC[0;1;30m-───-░─────--───-──── - ESC[0;33m▀▀▀  ESC[0;1;30m--────────"
                      "─────────-────────────░───--─────────-───ESC[20CESC[0m(ESC[0;1;31mzArnESC"
                      "[0m)application generator v1.0 by vexa"));
  EXPECT_EQ(lines[11], Cp437Text("ESC[0;1;30m──--────-────────────────-───────────Z───────────"
                                 "──--─ ─-───────────:──────-────ESC[37C:"));
  EXPECT_EQ(lines[12], "\x1b[37C.");
  EXPECT_EQ(lines[13], "");
}

TEST(TitleScreenTest, DrawnFromRowOneLandsWhereTheRulesWrapIt) {
  MemoryMachine mm;
  Machine& m = mm.machine;
  TitleScreen::draw(m, ConsoleChannel::open(m));

  ExpectScreenText(
      m.screen,
      {
          {11, 1, Cp437Text("-───-░─────--───-──── - "), kDarkGrey},
          {11, 25, Cp437Text("▀▀▀  "), kBrown},
          {11, 30, Cp437Text("--─────────────────-────────────░───--─────────-───"), kDarkGrey},
          {12, 21, "(", kLightGrey},
          {12, 22, "zArn", kLightRed},
          {12, 26, ")application generator v1.0 by vexa", kLightGrey},
          {13, 38, "Z", kDarkGrey},
          {13, 69, ":", kDarkGrey},
          {14, 38, ":", kDarkGrey},
          {15, 38, ".", kDarkGrey},
      });

  EXPECT_EQ(mm.row(12).substr(0, 20), std::string(20, ' '));
  EXPECT_EQ(mm.row(12).substr(60), std::string(20, ' '));
  EXPECT_EQ(mm.row(16), std::string(80, ' '));
  // The rule's brown foot hangs under the drawing's first letter.
  for (int col = 25; col <= 27; ++col) EXPECT_NE(m.screen.cell(10, col).glyph, ' ') << col;
  EXPECT_EQ(m.screen.cursor(), (Position{17, 1}));
  EXPECT_EQ(m.console.attribute(), kDarkGrey);
}

}  // namespace
