// The terminal's side of the golden screens: kept apart from GoldenScreen.cpp because the
// terminal's cells and the screen's share the name TerminalCell.
#include "tests/support/GoldenScreen.h"
#include "tests/support/PtyScreen.h"

namespace zarn {

::testing::AssertionResult ScreenMatches(const GoldenScreen& golden, const ScreenImage& image) {
  if (image.rows < GoldenScreen::kRows || image.cols < GoldenScreen::kCols)
    return ::testing::AssertionFailure()
           << "the terminal is " << image.cols << "x" << image.rows << ", smaller than the screen";
  std::vector<golden_detail::TerminalCell> cells;
  for (int r = 1; r <= GoldenScreen::kRows; ++r)
    for (int c = 1; c <= GoldenScreen::kCols; ++c) {
      const TerminalCell& cell = image.at(r, c);
      cells.push_back({cell.text, cell.fg, cell.bg, cell.bold});
    }
  return golden_detail::TerminalMatches(golden, cells, image.cursor);
}

}  // namespace zarn
