#include "platform/Renderer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "platform/Cp437.h"

namespace {

constexpr int kRows = TextScreen::kRows;
constexpr int kCols = TextScreen::kCols;
// Light grey on black: what a cleared terminal is painted with.
constexpr std::uint8_t kBlankAttribute = 0x07;
constexpr Cell kBlank{' ', kBlankAttribute};

struct Rgb {
  int r, g, b;
};
constexpr std::array<Rgb, 16> kVgaPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// The entry of the 256-colour palette nearest each VGA colour, by squared distance in RGB, over
// the colour cube (16-231) and the grey ramp (232-255). Entries 0-15 are left out: each
// terminal's palette shows those its own way, which is what this mode avoids.
constexpr std::array<int, 16> kPalette256OfVga = {16,  19, 34, 37, 124, 127, 130, 248,
                                                  240, 63, 83, 87, 203, 207, 227, 231};

// Bit 7 (blink on the adapter) shows nothing here, so it never needs a rendition of its own.
constexpr std::uint8_t shownBits(std::uint8_t attr) {
  return attr & 0x7F;
}
constexpr int foreground(std::uint8_t attr) {
  return attr & 0x0F;
}
constexpr int background(std::uint8_t attr) {
  return (attr >> 4) & 0x07;
}

// The attribute bits a glyph shows: a blank shows only its background, so its foreground
// never needs sending. (A full block still needs its background: many fonts leave a gap
// between rows where it shows.)
constexpr std::uint8_t visibleBits(std::uint8_t glyph) {
  return glyph == ' ' || glyph == 0x00 || glyph == 0xFF ? 0x70 : 0x7F;
}

// Whether the terminal's cell already looks like the screen's.
bool looksSame(const std::optional<Cell>& shown, const Cell& cell) {
  const std::uint8_t visible = visibleBits(cell.glyph);
  return shown && shown->glyph == cell.glyph && (shown->attr & visible) == (cell.attr & visible);
}

constexpr char kEsc[] = "\x1b[";

std::string rgb(int prefix, const Rgb& c) {
  return std::to_string(prefix) + ";2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" +
         std::to_string(c.b);
}

// The SGR parameters that select VGA colour `vga` as the foreground or the background (which
// is never bright).
std::string colourParameters(int vga, bool background, ColourMode mode) {
  const int extended = background ? 48 : 38;
  switch (mode) {
    case ColourMode::TrueColour:
      return rgb(extended, kVgaPalette[vga]);
    case ColourMode::Palette256: {
      std::string indexed = std::to_string(extended);
      indexed += ";5;";
      indexed += std::to_string(kPalette256OfVga[vga]);
      return indexed;
    }
    case ColourMode::Ansi16:
      break;
  }
  return std::to_string((vga & 8 ? 90 : 30) + (background ? 10 : 0) + kOtherColourOrder[vga & 7]);
}

// A relative cursor move; a count of one needs no parameter.
std::string relative(int count, char final) {
  std::string s(kEsc);
  if (count != 1) s += std::to_string(count);
  s += final;
  return s;
}

// CUP, with the parameters the terminal would default left out.
std::string absolute(Position p) {
  std::string s(kEsc);
  if (p.row != 1 || p.col != 1) s += std::to_string(p.row);
  if (p.col != 1) {
    s += ';';
    s += std::to_string(p.col);
  }
  s += 'H';
  return s;
}

void keepShorter(std::string& best, std::string candidate) {
  if (candidate.size() < best.size()) best = std::move(candidate);
}

// A carriage return, then forward to column `to`.
std::string fromLineStart(int to) {
  std::string move = "\r";
  if (to > 1) move += relative(to - 1, 'C');
  return move;
}

// Ways to reach column `to` on the cursor's own row; vertical moves keep the column.
std::string horizontal(int from, int to) {
  if (from == to) return {};
  std::string best = fromLineStart(to);
  if (to > from) keepShorter(best, relative(to - from, 'C'));
  if (to < from) {
    keepShorter(best, relative(from - to, 'D'));
    keepShorter(best, std::string(static_cast<std::size_t>(from - to), '\b'));
  }
  return best;
}

std::string vertical(int from, int to) {
  if (from == to) return {};
  if (to < from) return relative(from - to, 'A');
  std::string best = relative(to - from, 'B');
  // Line feeds stay inside rows 1-25, so they never scroll.
  keepShorter(best, std::string(static_cast<std::size_t>(to - from), '\n'));
  return best;
}

// Rows compared as blocks of bytes: a cell is its two bytes.
static_assert(std::has_unique_object_representations_v<Cell>);
bool SameRow(const std::array<Cell, kCols>& a, const std::array<Cell, kCols>& b) {
  return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

// Cells from column c to the end of row r that the terminal does not show as blanks.
int NotBlank(const Renderer::Shown& shown, int r, int c) {
  return static_cast<int>(std::count_if(shown.cells[r - 1].begin() + (c - 1),
                                        shown.cells[r - 1].end(),
                                        [](const auto& cell) { return !looksSame(cell, kBlank); }));
}

}  // namespace

Frame FrameOf(const TextScreen& screen) {
  return Frame{screen.cells(), screen.cursor(), screen.cursorVisible(), screen.cursorShape()};
}

std::string Renderer::glyph(std::uint8_t byte) const {
  if (options_.utf8) return std::string(Cp437::utf8(byte));
  // A CP437 terminal takes the byte itself, except where the byte would be a control.
  if (byte == 0x00 || byte == 0xFF) return " ";
  if (byte < 0x20 || byte == 0x7F) return "?";
  return std::string(1, static_cast<char>(byte));
}

void Renderer::setPen(Shown& shown, std::uint8_t attr, std::string& out) const {
  attr = shownBits(attr);
  if (shown.pen == attr) return;
  std::string params;
  const auto add = [&params](const std::string& p) {
    if (!params.empty()) params += ';';
    params += p;
  };
  // An unknown pen may carry attributes of its own (bold, underline...): reset them too.
  if (!shown.pen) add("0");
  if (!shown.pen || foreground(*shown.pen) != foreground(attr))
    add(colourParameters(foreground(attr), false, options_.colour));
  if (!shown.pen || background(*shown.pen) != background(attr))
    add(colourParameters(background(attr), true, options_.colour));
  out += kEsc;
  out += params;
  out += 'm';
  shown.pen = attr;
}

void Renderer::moveCursor(Shown& shown, Position to, std::string& out) const {
  if (shown.cursor == to) return;
  std::string best = absolute(to);
  // Line feeds and CUD stop at the region's bottom margin: crossing it takes CUP.
  const int margin = shown.region ? shown.region->bottom : 0;
  if (shown.cursor && (shown.cursor->row <= margin) != (to.row <= margin)) {
    out += best;
    shown.cursor = Cursor{to.row, to.col};
    return;
  }
  if (shown.cursor && !shown.cursor->col) {
    // Only the row is known: a carriage return finds the column again.
    keepShorter(best, vertical(shown.cursor->row, to.row) + fromLineStart(to.col));
  } else if (shown.cursor) {
    const Position from{shown.cursor->row, *shown.cursor->col};
    keepShorter(best, vertical(from.row, to.row) + horizontal(from.col, to.col));
    // Writing through unchanged cells costs their glyphs, if the pen already suits them.
    if (from.row == to.row && from.col < to.col && shown.pen) {
      std::string through;
      int c = from.col;
      for (; c < to.col && through.size() < best.size(); ++c) {
        const auto& cell = shown.cells[to.row - 1][c - 1];
        if (!cell || shownBits(cell->attr) != *shown.pen) break;
        through += glyph(cell->glyph);
      }
      if (c == to.col) keepShorter(best, std::move(through));
    }
  }
  out += best;
  shown.cursor = Cursor{to.row, to.col};
}

void Renderer::paintCells(Shown& shown, const Frame& next, std::string& out) const {
  for (int r = 1; r <= kRows; ++r) {
    const auto& row = next.cells[r - 1];
    if (shown.inStep[r - 1] && SameRow(row, last_[r - 1])) continue;
    shown.inStep[r - 1] = true;
    int blankFrom = kCols + 1;  // the row is blank from this column on
    while (blankFrom > 1 && looksSame(kBlank, row[blankFrom - 2])) --blankFrom;
    for (int c = 1; c <= kCols; ++c) {
      const Cell& cell = row[c - 1];
      auto& known = shown.cells[r - 1][c - 1];
      if (looksSame(known, cell)) continue;
      // One erase in the blank pen paints the rest of the row when that is cheaper.
      if (c >= blankFrom && NotBlank(shown, r, c) > 3) {
        moveCursor(shown, {r, c}, out);
        setPen(shown, kBlankAttribute, out);
        out += "\x1b[K";  // leaves the cursor where it is
        std::fill(shown.cells[r - 1].begin() + (c - 1), shown.cells[r - 1].end(), kBlank);
        break;
      }
      moveCursor(shown, {r, c}, out);
      // What the glyph does not show is taken from the pen as it is.
      const std::uint8_t visible = visibleBits(cell.glyph);
      const std::uint8_t attr =
          shown.pen ? static_cast<std::uint8_t>((cell.attr & visible) | (*shown.pen & ~visible))
                    : cell.attr;
      setPen(shown, attr, out);
      out += glyph(cell.glyph);
      known = Cell{cell.glyph, attr};
      // With autowrap off a glyph in the last column leaves the cursor on its row, in a column
      // where terminals differ.
      shown.cursor = Cursor{r, c < kCols ? std::optional(c + 1) : std::nullopt};
    }
  }
}

void Renderer::replay(Shown& shown, std::span<const ScrollEvent> scrolls, std::string& out) const {
  for (std::size_t i = 0; i < scrolls.size();) {
    const ScrollEvent region = scrolls[i];
    std::size_t count = 0;
    for (; i < scrolls.size() && scrolls[i] == region; ++i) ++count;
    setPen(shown, kBlankAttribute, out);
    // The region stays set for the next scroll; the terminal is given it back at the end.
    if (shown.region != region) {
      out += kEsc + std::to_string(region.top) + ";" + std::to_string(region.bottom) + "r";
      shown.region = region;
      shown.cursor.reset();  // setting the region homes the cursor on some terminals only
    }
    const bool columnKnown = shown.cursor && shown.cursor->col;
    moveCursor(shown, {region.bottom, columnKnown ? *shown.cursor->col : 1}, out);
    out.append(count, '\n');
    for (int r = region.top; r <= region.bottom; ++r) shown.inStep[r - 1] = false;
    for (std::size_t n = 0; n < count; ++n) {
      for (int r = region.top; r < region.bottom; ++r) shown.cells[r - 1] = shown.cells[r];
      // A new line comes in blank in the pen's background.
      shown.cells[region.bottom - 1].fill(kBlank);
    }
  }
}

void Renderer::showCursor(Shown& shown, const Frame& next, std::string& out) const {
  if (!next.cursorVisible) {
    if (shown.cursorVisible != false) out += "\x1b[?25l";
    shown.cursorVisible = false;
    return;
  }
  moveCursor(shown, next.cursor, out);
  if (shown.cursorShape != next.cursorShape) {
    const bool block = next.cursorShape == CursorShape::Block;
    out += block ? "\x1b[2 q" : "\x1b[4 q";
    if (options_.linuxConsole) out += block ? "\x1b[?6c" : "\x1b[?2c";
    shown.cursorShape = next.cursorShape;
  }
  if (shown.cursorVisible != true) out += "\x1b[?25h";
  shown.cursorVisible = true;
}

std::string Renderer::repaint(const Frame& next) {
  shown_ = Shown{};
  std::string out = "\x1b[?7l\x1b[r";
  setPen(shown_, kBlankAttribute, out);
  out += "\x1b[H\x1b[2J";
  shown_.cursor = Cursor{1, 1};
  shown_.region = ScrollEvent{1, kRows};
  // A terminal with back-colour erase (xterm, VTE, kitty, tmux, the Linux console) erases in
  // the pen's background, so the cells are known blanks.
  for (auto& row : shown_.cells) row.fill(kBlank);
  paintCells(shown_, next, out);
  showCursor(shown_, next, out);
  last_ = next.cells;
  return out;
}

std::string Renderer::update(const Frame& next, std::span<const ScrollEvent> scrolls) {
  Shown painted = shown_;
  std::string out;
  paintCells(painted, next, out);
  if (!scrolls.empty()) {
    // Replaying any part of the log is sound: the diff afterwards paints whatever still
    // differs, so the log only decides the starting point.
    Shown scrolled = shown_;
    std::string viaScroll;
    replay(scrolled, scrolls, viaScroll);
    paintCells(scrolled, next, viaScroll);
    if (viaScroll.size() < out.size()) {
      out = std::move(viaScroll);
      painted = scrolled;
    }
  }
  if (out.size() > 64) {
    // A large change (a new screen): erasing everything first may be cheaper than blanking
    // what the old one leaves.
    Shown erased = shown_;
    std::string viaErase;
    setPen(erased, kBlankAttribute, viaErase);
    viaErase += "\x1b[2J";
    for (auto& row : erased.cells) row.fill(kBlank);
    erased.inStep.reset();
    paintCells(erased, next, viaErase);
    if (viaErase.size() < out.size()) {
      out = std::move(viaErase);
      painted = erased;
    }
  }
  showCursor(painted, next, out);
  shown_ = painted;
  last_ = next.cells;
  return out;
}

std::string Renderer::enlargeRequest(int cols, int rows) {
  shown_ = Shown{};
  std::string out = "\x1b[?7l\x1b[r";
  setPen(shown_, kBlankAttribute, out);
  out += "\x1b[H\x1b[2J\x1b[?25l";
  std::string text = "Please enlarge the terminal to at least 80x25 (now " + std::to_string(cols) +
                     "x" + std::to_string(rows) + ")";
  text.resize(std::min(text.size(), static_cast<std::size_t>(std::max(cols, 0))));
  out += text;
  shown_ = Shown{};
  return out;
}
