#include "core/TextScreen.h"

#include <algorithm>

namespace zarn {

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
  const char c = static_cast<char>(glyph);
  put(row, col, std::string_view(&c, 1), attr);
}

void TextScreen::put(int row, int col, std::string_view glyphs, std::uint8_t attr) {
  if (!onScreen(row, col)) return;
  const std::size_t fit = std::min(glyphs.size(), static_cast<std::size_t>(kCols - col + 1));
  bool differs = false;
  for (std::size_t i = 0; i < fit; ++i) {
    const Cell glyph{static_cast<std::uint8_t>(glyphs[i]), attr};
    Cell& cell = cells_[row - 1][col - 1 + i];
    differs |= cell != glyph;
    cell = glyph;
  }
  if (differs) changed(row, row);
}

void TextScreen::put(int row, int col, std::span<const Cell> cells) {
  if (!onScreen(row, col)) return;
  const std::size_t fit = std::min(cells.size(), static_cast<std::size_t>(kCols - col + 1));
  if (std::equal(cells.begin(), cells.begin() + fit, cells_[row - 1].begin() + (col - 1))) return;
  std::copy(cells.begin(), cells.begin() + fit, cells_[row - 1].begin() + (col - 1));
  changed(row, row);
}

void TextScreen::scrollUp(int top, int bottom, std::uint8_t attr) {
  top = std::clamp(top, 1, kRows);
  bottom = std::clamp(bottom, 1, kRows);
  if (top > bottom) return;
  for (int r = top; r < bottom; ++r) cells_[r - 1] = cells_[r];
  cells_[bottom - 1].fill(Cell{' ', attr});
  changed(top, bottom);
  if (scrolls_.size() < kMaxScrollLog + 1) scrolls_.push_back({top, bottom});
}

void TextScreen::blank(int top, int left, int bottom, int right, std::uint8_t attr) {
  top = std::clamp(top, 1, kRows);
  bottom = std::clamp(bottom, 1, kRows);
  left = std::clamp(left, 1, kCols);
  right = std::clamp(right, 1, kCols);
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) cells_[r - 1][c - 1] = Cell{' ', attr};
  changed(top, bottom);
}

void TextScreen::setCursor(Position p) {
  const Position clamped{std::clamp(p.row, 1, kRows), std::clamp(p.col, 1, kCols)};
  if (clamped == cursor_) return;
  cursor_ = clamped;
  ++version_;
}

void TextScreen::showCursor(CursorShape shape) {
  if (cursorVisible_ && cursorShape_ == shape) return;
  cursorVisible_ = true;
  cursorShape_ = shape;
  ++version_;
}

void TextScreen::hideCursor() {
  if (!cursorVisible_) return;
  cursorVisible_ = false;
  ++version_;
}

void TextScreen::changed(int top, int bottom) {
  ++version_;
  for (int r = top; r <= bottom; ++r) rowVersions_[r - 1] = version_;
}

TextScreen::Rows TextScreen::rowsChangedSince(std::uint64_t version) const {
  unsigned long bits = 0;
  for (int r = 0; r < kRows; ++r) bits |= static_cast<unsigned long>(rowVersions_[r] > version) << r;
  return Rows(bits);
}

std::vector<ScrollEvent> TextScreen::takeScrolls() {
  std::vector<ScrollEvent> out;
  out.swap(scrolls_);
  return out;
}

}  // namespace zarn
