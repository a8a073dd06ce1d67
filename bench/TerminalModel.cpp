#include "bench/TerminalModel.h"

#include <algorithm>

#include "core/TextScreen.h"
#include "tests/support/Palettes.h"

namespace zarn {

namespace {

constexpr int kRows = 25;
constexpr int kCols = 80;

int NearestVga(std::uint32_t rgb) {
  int best = 0;
  for (int i = 1; i < 16; ++i)
    if (SquaredDistance(rgb, kVgaPalette[i]) < SquaredDistance(rgb, kVgaPalette[best])) best = i;
  return best;
}

// The VGA colour a terminal colour stands for, however the terminal was told it (16 colours,
// the 256-colour palette, 24 bits), so screens compare alike in every colour mode. A default
// colour counts as `byDefault` (the program paints light grey on black).
int VgaColour(const Colour& c, int byDefault) {
  switch (c.kind) {
    case Colour::Kind::Default:
      return byDefault;
    case Colour::Kind::Indexed:
      if (c.index < 16) return (c.index & 8) | kOtherColourOrder[c.index & 7];
      return NearestVga(Xterm256(c.index));
    case Colour::Kind::Rgb:
      break;
  }
  return NearestVga(static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue));
}

std::size_t Utf8Length(std::uint32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

std::size_t Digits(int n) {
  std::size_t d = 1;
  for (; n >= 10; n /= 10) ++d;
  return d;
}

// CSI n X, the count left out when it is one.
std::size_t Csi(int n) {
  return n == 1 ? 3 : 3 + Digits(n);
}

std::size_t Absolute(int row, int col) {
  std::size_t bytes = 3;  // ESC [ H
  if (row != 1 || col != 1) bytes += Digits(row);
  if (col != 1) bytes += 1 + Digits(col);
  return bytes;
}

std::size_t Vertical(int from, int to) {
  if (from == to) return 0;
  if (to < from) return Csi(from - to);
  return std::min<std::size_t>(Csi(to - from), static_cast<std::size_t>(to - from));
}

std::size_t Horizontal(int from, int to) {
  if (from == to) return 0;
  std::size_t best = to == 1 ? 1 : 1 + Csi(to - 1);  // CR, then forward
  if (to > from) best = std::min(best, Csi(to - from));
  if (to < from) {
    best = std::min(best, Csi(from - to));
    best = std::min(best, static_cast<std::size_t>(from - to));  // backspaces
  }
  return best;
}

// The cheapest single move from one cell to another: an absolute move (CUP, with defaulted
// parameters left out); a vertical move (CUU, CUD or line feeds) and then a horizontal one (CR,
// CR and CUF, CUF, CUB or backspaces); or, on the same row, the glyphs in between (from
// `after`) written again.
std::size_t Move(const Snapshot& after, int fromRow, int fromCol, int toRow, int toCol) {
  if (fromRow == toRow && fromCol == toCol) return 0;
  std::size_t best =
      std::min(Absolute(toRow, toCol), Vertical(fromRow, toRow) + Horizontal(fromCol, toCol));
  if (fromRow == toRow && fromCol < toCol) {
    std::size_t through = 0;
    for (int c = fromCol; c < toCol; ++c) {
      through += Utf8Length(after.cells[toRow - 1][c - 1].codePoint);
    }
    best = std::min(best, through);
  }
  return best;
}

// Painting the cells of `after` that do not look as they do in `before`, row by row and left
// to right, with the cursor starting at (row, col): each costs its glyph's UTF-8 bytes, and
// reaching one that does not directly follow the cell painted before it costs the cheapest
// single move (Move). With autowrap off the cursor stays in column 80 after a glyph there. A
// frame that shows the cursor adds the move to its place.
std::size_t Paint(const Snapshot& before, const Snapshot& after, int row, int col) {
  std::size_t bytes = 0;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const ShownCell& next = after.cells[r - 1][c - 1];
      if (before.cells[r - 1][c - 1].looksLike(next)) continue;
      bytes += Move(after, row, col, r, c) + Utf8Length(next.codePoint);
      row = r;
      col = std::min(c + 1, kCols);
    }
  }
  if (after.cursorVisible) bytes += Move(after, row, col, after.row, after.col);
  return bytes;
}

// `before` with rows 1 to `bottom` scrolled up by `count`, blank rows coming in below.
Snapshot Scrolled(const Snapshot& before, int bottom, int count) {
  Snapshot s = before;
  for (int r = 1; r <= bottom; ++r) {
    s.cells[r - 1] =
        r + count <= bottom ? before.cells[r + count - 1] : std::array<ShownCell, kCols>{};
  }
  return s;
}

}  // namespace

bool ShownCell::looksLike(const ShownCell& other) const {
  if (codePoint != other.codePoint || bg != other.bg) return false;
  return codePoint == ' ' || fg == other.fg;
}

void TerminalModel::feed(std::string_view bytes) {
  terminal_.feed(bytes);
}

Snapshot TerminalModel::snapshot() const {
  Snapshot s;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const VirtualTerminal::Cell cell = terminal_.cell(r + 1, c + 1);
      ShownCell& shown = s.cells[r][c];
      shown.codePoint = cell.chars[0] != 0 ? cell.chars[0] : ' ';
      shown.fg = VgaColour(cell.fg, 7);
      shown.bg = VgaColour(cell.bg, 0);
    }
  }
  const CursorState cursor = terminal_.cursor();
  s.row = cursor.row;
  s.col = cursor.col;
  s.cursorVisible = cursor.visible;
  return s;
}

// The bound of a frame is the cheaper of painting it over what the terminal showed, and of
// first scrolling rows 1-24 (the text window) or the whole screen up by k rows and then
// painting over that. A scroll costs the move to the region's bottom row and k line feeds;
// setting the region is not counted, and the rows that come in are taken as blank in light
// grey on black (the background the program paints with). Renditions, the cursor's visibility
// and shape, erasing and the bytes that set up and give back the terminal are not counted.
std::size_t LowerBound(const Snapshot& before, const Snapshot& after) {
  std::size_t best = Paint(before, after, before.row, before.col);
  for (const int bottom : {kRows - 1, kRows}) {
    const std::size_t toBottom = Move(after, before.row, before.col, bottom, before.col);
    for (int k = 1; k <= bottom && toBottom + static_cast<std::size_t>(k) < best; ++k) {
      const std::size_t cost = toBottom + static_cast<std::size_t>(k) +
                               Paint(Scrolled(before, bottom, k), after, bottom, before.col);
      best = std::min(best, cost);
    }
  }
  return best;
}

}  // namespace zarn
