#include "tests/support/ScreenText.h"

#include <gtest/gtest.h>

void ExpectScreenText(const TextScreen& screen, std::initializer_list<ScreenText> runs) {
  for (const ScreenText& e : runs)
    for (std::size_t i = 0; i < e.text.size(); ++i) {
      const int col = e.col + static_cast<int>(i);
      const Cell& cell = screen.cell(e.row, col);
      EXPECT_EQ(cell.glyph, static_cast<std::uint8_t>(e.text[i])) << e.row << "," << col;
      EXPECT_EQ(cell.attr, e.attr) << e.row << "," << col;
    }
}
