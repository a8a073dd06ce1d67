#include "platform/TextScreen.h"

#include <algorithm>

namespace {
constexpr bool onScreen(int row, int col) {
  return row >= 1 && row <= TextScreen::kRows && col >= 1 && col <= TextScreen::kCols;
}
// A long run of scrolls is cheaper to repaint than to replay; keep the log bounded.
constexpr std::size_t kMaxScrollLog = TextScreen::kRows;
}  // namespace

const Cell& TextScreen::cell(int row, int col) const {
  row = std::clamp(row, 1, kRows);
  col = std::clamp(col, 1, kCols);
  return cells_[row - 1][col - 1];
}

void TextScreen::put(int row, int col, std::uint8_t glyph, std::uint8_t attr) {
  if (!onScreen(row, col)) return;
  cells_[row - 1][col - 1] = Cell{glyph, attr};
}

void TextScreen::scrollUp(int top, int bottom, std::uint8_t attr) {
  top = std::clamp(top, 1, kRows);
  bottom = std::clamp(bottom, 1, kRows);
  if (top > bottom) return;
  for (int r = top; r < bottom; ++r) cells_[r - 1] = cells_[r];
  cells_[bottom - 1].fill(Cell{' ', attr});
  if (scrolls_.size() < kMaxScrollLog + 1) scrolls_.push_back({top, bottom});
}

void TextScreen::blank(int top, int left, int bottom, int right, std::uint8_t attr) {
  top = std::clamp(top, 1, kRows);
  bottom = std::clamp(bottom, 1, kRows);
  left = std::clamp(left, 1, kCols);
  right = std::clamp(right, 1, kCols);
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) cells_[r - 1][c - 1] = Cell{' ', attr};
}

void TextScreen::setCursor(Position p) {
  cursor_ = {std::clamp(p.row, 1, kRows), std::clamp(p.col, 1, kCols)};
}

void TextScreen::showCursor(CursorShape shape) {
  cursorVisible_ = true;
  cursorShape_ = shape;
}

void TextScreen::hideCursor() { cursorVisible_ = false; }

std::vector<ScrollEvent> TextScreen::takeScrolls() {
  std::vector<ScrollEvent> out;
  out.swap(scrolls_);
  return out;
}
