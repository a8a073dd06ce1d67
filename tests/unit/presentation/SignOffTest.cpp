#include "presentation/SignOff.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/GoldenScreen.h"
#include "tests/support/MemoryHost.h"

namespace zarn {

namespace {

#define ESC "\x1b"
#define PAD ESC "[s"

int Pads(const std::string& line) {
  int n = 0;
  for (std::size_t at = line.find(PAD); at != std::string::npos; at = line.find(PAD, at + 1)) ++n;
  return n;
}

TEST(SignOffTest, LinesFollowTheFrames) {
  const std::vector<std::string> lines = SignOffLines();
  ASSERT_EQ(lines.size(), 29u);
  EXPECT_EQ(lines[0], ESC "[17C" ESC "[0;1;30mc" PAD PAD PAD PAD PAD PAD PAD);
  EXPECT_EQ(lines[1], ESC "[A" ESC "[18C" PAD PAD PAD
                          "o" PAD PAD PAD PAD PAD PAD PAD PAD PAD PAD ESC "[42C." PAD);
  EXPECT_EQ(lines[28], ESC "[A" ESC "[41C" PAD PAD PAD PAD PAD PAD PAD ESC "[0m");

  const int kPads[] = {7,  14, 14, 14, 12, 14, 14, 12, 14, 14, 12, 14, 14, 12, 14,
                       14, 12, 14, 14, 12, 14, 14, 12, 16, 13, 14, 14, 15, 7};
  int total = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(Pads(lines[i]), kPads[i]) << "line " << i + 1;
    total += Pads(lines[i]);
  }
  EXPECT_EQ(total, 380);
}

struct StartCase {
  int startRow;
  int creditRow;
};

void PrintTo(const StartCase& c, std::ostream* os) {
  *os << "from row " << c.startRow;
}

class SignOffDrawTest : public testing::TestWithParam<StartCase> {};

TEST_P(SignOffDrawTest, WritesOnlyTheCreditsLetters) {
  MemoryMachine mm;
  Machine& m = mm.machine;
  // A marker in every cell shows which cells are written.
  const Cell marker{0x01, 0x5A};
  for (int r = 1; r <= TextScreen::kRows; ++r)
    for (int c = 1; c <= TextScreen::kCols; ++c) m.screen.put(r, c, marker.glyph, marker.attr);
  m.screen.setCursor({GetParam().startRow, 1});
  const TextScreen::Cells before = m.screen.cells();
  SignOff(m);

  const int row = GetParam().creditRow;
  const int shift = GetParam().startRow - row;  // rows scrolled away
  // The credit's letters are what the golden sign-off shows on its row 1.
  const GoldenScreen golden = Golden("signoff");
  for (int r = 1; r <= TextScreen::kRows - shift; ++r)
    for (int c = 1; c <= TextScreen::kCols; ++c) {
      const Cell& cell = m.screen.cell(r, c);
      const Cell letter{golden.glyphs[0][c - 1], golden.attributes[0][c - 1]};
      if (r == row && letter.glyph != ' ')
        EXPECT_EQ(cell, letter) << c;
      else
        EXPECT_EQ(cell, before[r - 1 + shift][c - 1]) << r << "," << c;
    }
  EXPECT_EQ(m.screen.cursor(), (Position{row + 1, 1}));
  EXPECT_EQ(m.console.attribute(), 0x07);
  EXPECT_TRUE(m.channels.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, SignOffDrawTest,
                         testing::Values(StartCase{1, 1},
                                         // The first line end scrolls the screen up.
                                         StartCase{25, 24}));

}  // namespace

}  // namespace zarn
