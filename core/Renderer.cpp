#include "core/Renderer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/Cp437.h"

namespace zarn {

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
constexpr std::uint8_t ShownBits(std::uint8_t attr) {
  return attr & 0x7F;
}
constexpr int Foreground(std::uint8_t attr) {
  return attr & 0x0F;
}
constexpr int Background(std::uint8_t attr) {
  return (attr >> 4) & 0x07;
}

// The attribute bits a glyph shows: a blank shows only its background, so its foreground
// never needs sending. (A full block still needs its background: many fonts leave a gap
// between rows where it shows.)
constexpr std::uint8_t VisibleBits(std::uint8_t glyph) {
  return glyph == ' ' || glyph == 0x00 || glyph == 0xFF ? 0x70 : 0x7F;
}

constexpr bool Known(const Cell& shown) {
  return (shown.attr & Renderer::kUnknownCell.attr) == 0;
}

// The attribute a cell is painted in: what its glyph does not show (`shows` has the bits it
// does) is taken from the pen as it is.
constexpr std::uint8_t PenFor(std::uint8_t shows, std::uint8_t attr,
                              std::optional<std::uint8_t> pen) {
  return pen ? static_cast<std::uint8_t>((attr & shows) | (*pen & ~shows)) : ShownBits(attr);
}
constexpr std::uint8_t PenFor(const Cell& cell, std::optional<std::uint8_t> pen) {
  return PenFor(VisibleBits(cell.glyph), cell.attr, pen);
}

// Whether the terminal's cell already looks like the screen's.
bool LooksSame(const Cell& shown, const Cell& cell) {
  const std::uint8_t visible = VisibleBits(cell.glyph);
  return Known(shown) && shown.glyph == cell.glyph && ((shown.attr ^ cell.attr) & visible) == 0;
}

constexpr std::string_view kEsc = "\x1b[";

// Text of at most N bytes, composed in place: the colours' parameters at compile time, and a
// control sequence before it is appended to the output in one piece.
template <std::size_t N>
struct ShortText {
  std::size_t length = 0;
  std::array<char, N> bytes{};
  constexpr ShortText& add(char c) {
    bytes[length++] = c;
    return *this;
  }
  constexpr ShortText& add(std::string_view text) {
    std::copy(text.begin(), text.end(), bytes.begin() + length);
    length += text.size();
    return *this;
  }
  // n >= 0, in decimal: at most ten digits.
  constexpr ShortText& number(int n) {
    std::array<char, 10> digits{};
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n > 0);
    while (count > 0) add(digits[--count]);
    return *this;
  }
  constexpr std::string_view view() const { return {bytes.data(), length}; }
};

// What one cursor jump sends (24 bytes at most, the longest CUP), the line ends of a scroll
// replay (50 at most) or the setting of a scroll region.
using Sequence = ShortText<64>;
// The parameters of one colour, sixteen bytes at most ("38;2;255;255;255").
using Parameters = ShortText<16>;

// The SGR parameters that select VGA colour `vga` as the foreground or the background (which
// is never bright). Where a bright foreground is its colour in bold, the bold is set apart from
// the colour.
constexpr Parameters ColourParameters(int vga, bool background, ColourMode mode,
                                      bool brightAsBold) {
  Parameters parameters;
  const int extended = background ? 48 : 38;
  switch (mode) {
    case ColourMode::TrueColour: {
      const Rgb& c = kVgaPalette[vga];
      parameters.number(extended).add(";2;").number(c.r).add(';').number(c.g).add(';').number(c.b);
      return parameters;
    }
    case ColourMode::Palette256:
      parameters.number(extended).add(";5;").number(kPalette256OfVga[vga]);
      return parameters;
    case ColourMode::Ansi16:
      break;
  }
  const int base = (vga & 8) != 0 && !brightAsBold ? 90 : 30;
  parameters.number(base + (background ? 10 : 0) + kOtherColourOrder[vga & 7]);
  return parameters;
}

// The parameters of every colour, the 16 foregrounds then the 8 backgrounds, for each colour
// mode and each way of showing a bright foreground (as its own colour, as bold).
using ColourTable = std::array<Parameters, 16 + 8>;
constexpr auto kColourTables = [] {
  std::array<std::array<ColourTable, 2>, 3> tables{};
  for (std::size_t mode = 0; mode < tables.size(); ++mode)
    for (const bool bold : {false, true})
      for (int vga = 0; vga < 16 + 8; ++vga)
        tables[mode][bold][vga] =
            ColourParameters(vga % 16, vga >= 16, static_cast<ColourMode>(mode), bold);
  return tables;
}();

int Digits(int n) {
  int digits = 1;
  for (; n >= 100; n /= 100) digits += 2;
  return n >= 10 ? digits + 1 : digits;
}

// The painting weighs several cursor moves for every jump it makes, so each move below returns
// its length in bytes and is written (added to `out`) only when `out` is given.

// A relative cursor move; a count of one needs no parameter.
int Relative(int count, char final, Sequence* out) {
  if (out != nullptr) {
    out->add(kEsc);
    if (count != 1) out->number(count);
    out->add(final);
  }
  return 3 + (count != 1 ? Digits(count) : 0);
}

// CUP, with the parameters the terminal would default left out.
int Absolute(Position p, Sequence* out) {
  const bool row = p.row != 1 || p.col != 1;
  const bool col = p.col != 1;
  if (out != nullptr) {
    out->add(kEsc);
    if (row) out->number(p.row);
    if (col) out->add(';').number(p.col);
    out->add('H');
  }
  return 3 + (row ? Digits(p.row) : 0) + (col ? 1 + Digits(p.col) : 0);
}

int Repeated(char c, int count, Sequence* out) {
  if (out != nullptr)
    for (int i = 0; i < count; ++i) out->add(c);
  return count;
}

// A carriage return, then forward to column `to`.
int FromLineStart(int to, Sequence* out) {
  if (out != nullptr) out->add('\r');
  return 1 + (to > 1 ? Relative(to - 1, 'C', out) : 0);
}

// The shortest of the ways weighed so far; of equal ones, the first.
template <typename Way>
struct Shortest {
  int length;
  Way way;
  void consider(int l, Way w) {
    if (l < length) {
      length = l;
      way = w;
    }
  }
};

// The shortest way to column `to` on the cursor's own row; vertical moves keep the column.
// `erasable`: the cell at `to` may be erased on the way, since it is painted next or shows a
// blank that an erase gives back as it is; then one backspace to it is safe on a terminal
// whose backspace erases as well.
int Horizontal(int from, int to, const ProfileRow& row, bool erasable, Sequence* out) {
  if (from == to) return 0;
  enum class Way { LineStart, Forward, Back, Backspaces };
  Shortest<Way> best{INT_MAX, Way::LineStart};
  if (row.bareCarriageReturn) best.consider(FromLineStart(to, nullptr), Way::LineStart);
  if (to > from) best.consider(Relative(to - from, 'C', nullptr), Way::Forward);
  if (to < from) {
    best.consider(Relative(from - to, 'D', nullptr), Way::Back);
    if (row.backspaceMoves || (erasable && from - to == 1))
      best.consider(from - to, Way::Backspaces);
  }
  if (out == nullptr) return best.length;
  switch (best.way) {
    case Way::LineStart:
      return FromLineStart(to, out);
    case Way::Forward:
      return Relative(to - from, 'C', out);
    case Way::Back:
      return Relative(from - to, 'D', out);
    case Way::Backspaces:
      break;
  }
  return Repeated('\b', from - to, out);
}

int Vertical(int from, int to, const ProfileRow& row, Sequence* out) {
  if (from == to) return 0;
  if (to < from) return Relative(from - to, 'A', out);
  // Line feeds stay inside rows 1-25, so they never scroll.
  if (row.bareLineFeed && to - from < Relative(to - from, 'B', nullptr))
    return Repeated('\n', to - from, out);
  return Relative(to - from, 'B', out);
}

// Down `count` rows to the start of the row, as line ends.
int LineEnds(int count, Sequence* out) {
  if (out != nullptr)
    for (int i = 0; i < count; ++i) out->add("\r\n");
  return 2 * count;
}

// Rows compared as blocks of bytes: a cell is its two bytes, four cells a machine word, which
// the compiler compares in place (no call to the C library's memcmp).
static_assert(std::has_unique_object_representations_v<Cell>);
constexpr int kStep = 4;
static_assert(kCols % kStep == 0);
bool SameStep(const Cell* a, const Cell* b) {
  return std::memcmp(a, b, kStep * sizeof(Cell)) == 0;
}

bool SameRow(const std::array<Cell, kCols>& a, const std::array<Cell, kCols>& b) {
  for (int c = 0; c < kCols; c += kStep)
    if (!SameStep(&a[c], &b[c])) return false;
  return true;
}

// The first and the last column (1-based) in which two rows that differ do, compared four
// cells at a time first.
std::pair<int, int> Differences(const std::array<Cell, kCols>& a,
                                const std::array<Cell, kCols>& b) {
  int first = 0;
  while (SameStep(&a[first], &b[first])) first += kStep;
  while (a[first] == b[first]) ++first;
  int last = kCols;
  while (SameStep(&a[last - kStep], &b[last - kStep])) last -= kStep;
  while (a[last - 1] == b[last - 1]) --last;
  return {first + 1, last};
}

// The cells of four columns as one word, and the bits of it that mark a shown cell unknown.
using Block = std::uint64_t;
static_assert(sizeof(Block) == 4 * sizeof(Cell));
constexpr Block kUnknownBits =
    std::bit_cast<Block>(std::array<Cell, 4>{{{0, Renderer::kUnknownCell.attr},
                                              {0, Renderer::kUnknownCell.attr},
                                              {0, Renderer::kUnknownCell.attr},
                                              {0, Renderer::kUnknownCell.attr}}});
Block BlockAt(const std::array<Cell, kCols>& row, int c) {
  Block block;
  std::memcpy(&block, &row[c - 1], sizeof block);
  return block;
}

// Every cell as `cell`, filled four at a time (a cell is its two bytes).
void Fill(TextScreen::Cells& cells, Cell cell) {
  const Block block = std::bit_cast<Block>(std::array<Cell, 4>{cell, cell, cell, cell});
  for (auto& row : cells)
    for (int c = 1; c <= kCols; c += 4)
      std::memcpy(static_cast<void*>(&row[c - 1]), &block, sizeof block);
}

// Cells from column c to column `last` of row r that the terminal does not show as blanks.
int NotBlank(const Renderer::Shown& shown, int r, int c, int last) {
  return static_cast<int>(std::count_if(shown.cells[r - 1].begin() + (c - 1),
                                        shown.cells[r - 1].begin() + last,
                                        [](const auto& cell) { return !LooksSame(cell, kBlank); }));
}

// Calls `f(r)` for each row r whose bit is set, in order.
template <typename F>
void ForEachRow(std::bitset<kRows> rows, F f) {
  for (unsigned long bits = rows.to_ulong(); bits != 0; bits &= bits - 1)
    f(std::countr_zero(bits) + 1);
}

}  // namespace

Renderer::Shown::Shown() {
  Fill(cells, kUnknownCell);
}

std::string GiveBack(const RenderOptions& options) {
  return std::string(RowOf(options.profile).giveBack);
}

Frame FrameOf(const TextScreen& screen, std::optional<std::uint64_t> shownVersion) {
  Frame frame{screen.cells(), screen.cursor(), screen.cursorVisible(), screen.cursorShape()};
  if (shownVersion) frame.changed = screen.rowsChangedSince(*shownVersion);
  return frame;
}

Renderer::Glyph Renderer::GlyphOf(std::uint8_t byte, const RenderOptions& options) {
  Glyph g;
  g.length = 1;
  if (options.utf8) {
    const std::string_view text = Cp437::utf8(byte);
    g.length = static_cast<std::uint8_t>(text.size());
    for (std::size_t i = 0; i < g.bytes.size(); ++i) g.bytes[i] = i < text.size() ? text[i] : '\0';
  } else if (byte == 0x00 || (byte == 0xFF && !RowOf(options.profile).lastGlyph)) {
    // A CP437 terminal takes the byte itself, except where it would be a control.
    g.bytes[0] = ' ';
  } else if (byte < 0x20 || byte == 0x7F) {
    g.bytes[0] = '?';
  } else {
    g.bytes[0] = static_cast<char>(byte);
  }
  return g;
}

const Renderer::Glyph& Renderer::glyph(std::uint8_t byte) const {
  Glyph& glyph = glyphs_[byte];
  if (glyph.length == 0) glyph = GlyphOf(byte, options_);
  return glyph;
}

Renderer::Renderer(RenderOptions options) : options_(options), row_(RowOf(options.profile)) {
  const ColourTable& colours =
      kColourTables[static_cast<std::size_t>(std::min(options.colour, row_.deepestColour))]
                   [row_.brightAsBold];
  for (int vga = 0; vga < 16; ++vga) foregroundParameters_[vga] = colours[vga].view();
  for (int vga = 0; vga < 8; ++vga) backgroundParameters_[vga] = colours[16 + vga].view();
}

void Renderer::setPen(Shown& shown, std::uint8_t attr, std::string& out) const {
  if (shown.pen == ShownBits(attr)) return;
  changePen(shown.pen, ShownBits(attr), &out);
  shown.pen = ShownBits(attr);
}

int Renderer::changePen(std::optional<std::uint8_t> pen, std::uint8_t attr,
                        std::string* out) const {
  // A bold that is the bright foreground ends only with a reset, colours and all.
  const auto bold = [this](std::uint8_t a) { return row_.brightAsBold && (a & 0x08) != 0; };
  const bool known = pen && !(bold(*pen) && !bold(attr));
  const std::uint8_t from = known ? *pen : 0;
  // ESC [, "0", "1" and two colours with the separators, 'm': forty bytes at most.
  ShortText<48> sgr;
  sgr.add(kEsc);
  bool first = true;
  const auto add = [&](std::string_view parameters) {
    if (!first) sgr.add(';');
    sgr.add(parameters);
    first = false;
  };
  // An unknown pen may carry attributes of its own (bold, underline...): reset them too.
  if (!known) add("0");
  if (bold(attr) && !(known && bold(from))) add("1");
  // Such a bold is no part of the colour.
  const int colour = row_.brightAsBold ? 0x07 : 0x0F;
  if (!known || (Foreground(from) & colour) != (Foreground(attr) & colour))
    add(foregroundParameters_[Foreground(attr)]);
  if (!known || Background(from) != Background(attr)) add(backgroundParameters_[Background(attr)]);
  sgr.add('m');
  if (out != nullptr) out->append(sgr.view());
  return static_cast<int>(sgr.length);
}

void Renderer::moveCursor(Shown& shown, Position to, std::string& out, Arrival arrival) const {
  if (!(shown.cursor == to)) jumpCursor(shown, to, out, arrival);
}

void Renderer::jumpCursor(Shown& shown, Position to, std::string& out, Arrival arrival) const {
  const std::optional<Cursor> from = shown.cursor;
  // Where a backspace may erase, it is weighed only for one column back, onto a cell whose erase
  // changes nothing: one painted next, or one that shows a blank in the blank pen's background
  // while the pen has that background too (whatever background a terminal erases in, then, it
  // is that one).
  const bool erasable =
      !row_.backspaceMoves && from && from->col && *from->col == to.col + 1 &&
      (arrival == Arrival::Painted ||
       (shown.pen && Background(*shown.pen) == Background(kBlankAttribute) &&
        LooksSame(shown.cells[to.row - 1][to.col - 1], kBlank)));
  shown.cursor = Cursor{to.row, to.col};
  enum class Way { Absolute, LineStart, Relative, LineEnds, Through };
  Shortest<Way> best{Absolute(to, nullptr), Way::Absolute};
  Sequence relative;  // composed as it is weighed
  // Line feeds and CUD stop at the region's bottom margin: crossing it takes CUP.
  const int margin = shown.region ? shown.region->bottom : 0;
  if (from && (from->row <= margin) == (to.row <= margin)) {
    if (!from->col) {
      // Only the row is known: a carriage return finds the column again.
      if (row_.bareCarriageReturn)
        best.consider(Vertical(from->row, to.row, row_, nullptr) + FromLineStart(to.col, nullptr),
                      Way::LineStart);
    } else {
      best.consider(Vertical(from->row, to.row, row_, &relative) +
                        Horizontal(*from->col, to.col, row_, erasable, &relative),
                    Way::Relative);
      if (!row_.bareLineFeed && to.col == 1 && to.row > from->row)
        best.consider(LineEnds(to.row - from->row, nullptr), Way::LineEnds);
      // Writing through unchanged cells costs their glyphs, if the pen already suits them.
      if (from->row == to.row && *from->col < to.col && shown.pen) {
        int through = 0;
        int c = *from->col;
        for (; c < to.col && through < best.length; ++c) {
          const auto& cell = shown.cells[to.row - 1][c - 1];
          if (!Known(cell) || ShownBits(cell.attr) != *shown.pen) break;
          through += glyph(cell.glyph).length;
        }
        if (c == to.col) best.consider(through, Way::Through);
      }
    }
  }
  if (best.way == Way::Relative) {
    out.append(relative.view());
    return;
  }
  Sequence jump;
  switch (best.way) {
    case Way::Absolute:
      Absolute(to, &jump);
      break;
    case Way::LineStart:
      Vertical(from->row, to.row, row_, &jump);
      FromLineStart(to.col, &jump);
      break;
    case Way::Relative:
      break;
    case Way::LineEnds:
      LineEnds(to.row - from->row, &jump);
      break;
    case Way::Through:
      for (int c = *from->col; c < to.col; ++c)
        jump.add(glyph(shown.cells[to.row - 1][c - 1].glyph).view());
      break;
  }
  out.append(jump.view());
}

int Renderer::paintRun(Shown& shown, int r, const Row& row, int first, int last,
                       std::string& out) const {
  moveCursor(shown, {r, first}, out, Arrival::Painted);
  setPen(shown, PenFor(row[first - 1], shown.pen), out);
  const std::uint8_t pen = *shown.pen;
  // The run's glyphs, appended as one: three bytes a cell at most.
  std::array<char, sizeof(Glyph::bytes) * kCols> glyphs;
  std::size_t length = 0;
  int c = first;
  for (; c <= last; ++c) {
    const Cell& cell = row[c - 1];
    if (PenFor(cell, pen) != pen) break;
    shown.cells[r - 1][c - 1] = Cell{cell.glyph, pen};
    if (c == kCols && VisibleBits(cell.glyph) == VisibleBits(' ')) {
      // A blank in the last column is erased: a glyph there would leave the cursor where only
      // an absolute move finds it, the erase leaves it in place. (Where autowrap stays on, the
      // bottom-right cell always has a blank in the frame: see paintCells.)
      out.append(glyphs.data(), length);
      out += "\x1b[K";
      shown.cursor = Cursor{r, kCols};
      return kCols;
    }
    // All three bytes are copied, as a constant, and those of the glyph counted.
    const Glyph& bytes = glyph(cell.glyph);
    std::memcpy(glyphs.data() + length, bytes.bytes.data(), bytes.bytes.size());
    length += bytes.length;
  }
  out.append(glyphs.data(), length);
  if (c <= kCols) {
    shown.cursor = Cursor{r, c};
  } else if (!row_.autowrapOff) {
    // Autowrap is on: the cursor is in the last column or at the start of the next row.
    shown.cursor.reset();
  } else {
    // With autowrap off a glyph in the last column leaves the cursor on its row, in a column
    // where terminals differ.
    shown.cursor = Cursor{r, std::nullopt};
  }
  return c - 1;
}

Renderer::CellsToPaint Renderer::ToPaint(const Row& shown, const Row& row, Span span) {
  CellsToPaint toPaint;
  int count = 0;
  int c = span.first;
  const auto look = [&](int last) {
    for (; c <= last; ++c) {
      const Cell& cell = row[c - 1];
      if (LooksSame(shown[c - 1], cell)) continue;
      toPaint.cells[count++] = {static_cast<std::uint8_t>(c), cell.glyph, VisibleBits(cell.glyph),
                                ShownBits(cell.attr)};
    }
  };
  // Four columns the terminal shows exactly as the row has them, and knows, are passed over as
  // one.
  while (c + 3 <= span.last) {
    const Block block = BlockAt(shown, c);
    if (block == BlockAt(row, c) && (block & kUnknownBits) == 0) {
      c += 4;
    } else {
      look(c + 3);
    }
  }
  look(span.last);
  toPaint.count = count;
  return toPaint;
}

Renderer::InOrder Renderer::planInOrder(const Shown& shown, int r, const Row& row, Span span,
                                        const CellsToPaint& toPaint) const {
  InOrder plan;
  // One erase in the blank pen paints the rest of the row when that is cheaper: where the row
  // is blank from a cell to paint on and more than three cells show otherwise. Past the span
  // they show what the row has, so only the span's can.
  int painted = toPaint.count;  // the cells painted before the erase, if there is one
  int blankFrom = 0;            // the row is blank from this column on; found when needed
  for (int i = 0; i < toPaint.count; ++i) {
    const int c = toPaint.cells[i].column;
    if (!LooksSame(kBlank, row[c - 1]) || NotBlank(shown, r, c, span.last) <= 3) continue;
    if (blankFrom == 0) {
      blankFrom = kCols + 1;
      while (blankFrom > c && LooksSame(kBlank, row[blankFrom - 2])) --blankFrom;
    }
    if (c >= blankFrom) {
      plan.eraseFrom = c;
      painted = i;
      break;
    }
  }
  // What it sends apart from the jumps and the pen changes, and the pen as it leaves it cell by
  // cell. A jump sends a byte at least, and one forward along the row at least a byte for each
  // cell it passes, up to three (a CUF): after the first cell, each is forward from the last.
  std::size_t bytes = 0;
  const auto jumpForward = [](int from, int to) {
    return static_cast<std::size_t>(std::min(to - from, 3));
  };
  const int first = toPaint.cells[0].column;
  const std::optional<Cursor>& cursor = shown.cursor;
  if (!(cursor == Position{r, first}))
    bytes += cursor && cursor->row == r && cursor->col && *cursor->col < first
                 ? jumpForward(*cursor->col, first)
                 : 1;
  std::array<std::uint8_t, kCols + 1> pens;  // the pens changed to, in order
  std::optional<std::uint8_t> pen = shown.pen;
  for (int i = 0; i < painted; ++i) {
    const CellToPaint& cell = toPaint.cells[i];
    if (i > 0) bytes += jumpForward(toPaint.cells[i - 1].column + 1, cell.column);
    const std::uint8_t attr = PenFor(cell.shows, cell.attr, pen);
    if (pen != attr) {
      pens[plan.penChanges++] = attr;
      pen = attr;
    }
    const bool erasedBlank = cell.column == kCols && cell.shows == VisibleBits(' ');
    bytes += erasedBlank ? 3 : glyph(cell.glyph).length;
  }
  int changes = plan.penChanges;
  if (plan.eraseFrom) {
    if (painted > 0) bytes += jumpForward(toPaint.cells[painted - 1].column + 1, *plan.eraseFrom);
    // The erase's own change of pen counts for its bytes, not as one of the painting's.
    if (pen != kBlankAttribute) pens[changes++] = kBlankAttribute;
    bytes += 3;
  }
  // The pen changes cost most to weigh, and matter only where painting by pen is weighed too.
  if (plan.penChanges >= 2) {
    std::optional<std::uint8_t> from = shown.pen;
    for (int i = 0; i < changes; ++i) {
      bytes += static_cast<std::size_t>(changePen(from, pens[i], nullptr));
      from = pens[i];
    }
  }
  plan.leastBytes = bytes;
  return plan;
}

void Renderer::paintInOrder(Shown& shown, int r, const Row& row, const CellsToPaint& toPaint,
                            std::optional<int> eraseFrom, std::string& out) const {
  for (int i = 0; i < toPaint.count;) {
    const int c = toPaint.cells[i].column;
    if (c == eraseFrom) {
      moveCursor(shown, {r, c}, out, Arrival::Painted);
      setPen(shown, kBlankAttribute, out);
      out += "\x1b[K";  // leaves the cursor where it is
      std::fill(shown.cells[r - 1].begin() + (c - 1), shown.cells[r - 1].end(), kBlank);
      return;
    }
    // Consecutive columns are painted as a run, up to the erase.
    int last = c;
    for (int j = i + 1; j < toPaint.count; ++j) {
      const int next = toPaint.cells[j].column;
      if (next != last + 1 || next == eraseFrom) break;
      last = next;
    }
    i += paintRun(shown, r, row, c, last, out) - c + 1;
  }
}

// Every cell the pen as it is can paint, left to right, moving over the others; then the pen
// of the first cell left, and so on. Where a row alternates between a few pens, moving over a
// cell costs less than changing the pen twice.
void Renderer::paintByPen(Shown& shown, int r, const Row& row, const CellsToPaint& toPaint,
                          std::string& out) const {
  CellsToPaint left = toPaint;  // the cells still to paint, in order
  auto& cells = left.cells;
  const auto suits = [&](const CellToPaint& cell) {
    return shown.pen && ((*shown.pen ^ cell.attr) & cell.shows) == 0;
  };
  while (left.count > 0) {
    int from = 0;
    if (std::none_of(cells.begin(), cells.begin() + left.count, suits)) {
      // None suits the pen: the first cell left sets it, what it does not show kept as it is.
      paintRun(shown, r, row, cells[0].column, cells[0].column, out);
      from = 1;
    }
    // Those that suit it, consecutive columns as runs.
    int kept = 0;
    for (int i = from; i < left.count;) {
      if (!suits(cells[i])) {
        cells[kept++] = cells[i++];
        continue;
      }
      int j = i + 1;
      while (j < left.count && cells[j].column == cells[j - 1].column + 1 && suits(cells[j])) ++j;
      paintRun(shown, r, row, cells[i].column, cells[j - 1].column, out);
      i = j;
    }
    left.count = kept;
  }
}

void Renderer::paintCells(Shown& shown, const Frame& next, RowSet unchanged,
                          std::string& out) const {
  // Where autowrap stays on, the bottom-right cell shows a blank in the frame's background: the
  // row with it is made when the bottom row is painted (a key's echo builds no row).
  std::optional<Row> bottom;
  const auto rowOf = [&](int r) -> const Row& {
    if (row_.autowrapOff || r < kRows) return next.cells[r - 1];
    bottom = next.cells[kRows - 1];
    (*bottom)[kCols - 1].glyph = ' ';
    return *bottom;
  };
  std::string byPen;  // kept from row to row for its room
  // A row the terminal shows as the last frame had it, and the frame has unchanged, needs
  // nothing.
  ForEachRow(~(shown.inStep & unchanged), [&](int r) {
    const Row& row = rowOf(r);
    Span span{1, kCols};
    if (shown.inStep[r - 1]) {
      // The terminal shows the last frame's row: only the cells that differ from it can need
      // painting.
      std::tie(span.first, span.last) = Differences(next.cells[r - 1], last_[r - 1]);
    }
    shown.inStep[r - 1] = true;
    const CellsToPaint toPaint = ToPaint(shown.cells[r - 1], row, span);
    if (toPaint.count == 0) return;
    // A single cell changes the pen once at most, and is no erase, which takes more than three
    // cells to paint.
    if (toPaint.count == 1) {
      paintInOrder(shown, r, row, toPaint, std::nullopt, out);
      return;
    }
    paintSeveral(shown, r, row, span, toPaint, byPen, out);
  });
}

void Renderer::paintSeveral(Shown& shown, int r, const Row& row, Span span,
                            const CellsToPaint& toPaint, std::string& byPen,
                            std::string& out) const {
  const InOrder inOrder = planInOrder(shown, r, row, span, toPaint);
  // One pen at a time can only save pen changes, when the row needs more than one.
  if (inOrder.penChanges < 2) {
    paintInOrder(shown, r, row, toPaint, inOrder.eraseFrom, out);
    return;
  }
  // Painting a row changes only its cells, the pen and the cursor: each way starts from
  // those, and the shorter one is kept, in order where they are as long. By pen is painted
  // first: where it is shorter than painting in order can be, that is not painted at all.
  const RowState before{shown.cells[r - 1], shown.pen, shown.cursor};
  byPen.clear();
  paintByPen(shown, r, row, toPaint, byPen);
  if (byPen.size() < inOrder.leastBytes) {
    out += byPen;
    return;
  }
  const RowState afterByPen{shown.cells[r - 1], shown.pen, shown.cursor};
  before.restore(shown, r);
  const std::size_t start = out.size();
  paintInOrder(shown, r, row, toPaint, inOrder.eraseFrom, out);
  if (out.size() - start > byPen.size()) {
    out.resize(start);
    out += byPen;
    afterByPen.restore(shown, r);
  }
}

void Renderer::replay(Shown& shown, std::span<const ScrollEvent> scrolls, std::string& out) const {
  if (!row_.scrollRegion) {
    // With no scroll region, a line end on the last row scrolls the whole screen: each scroll
    // becomes one of those, so that a scroll of rows 1-24 over a blank row 25 costs a line end.
    const std::size_t count = std::min<std::size_t>(scrolls.size(), kRows);
    setPen(shown, kBlankAttribute, out);
    moveCursor(shown, {kRows, 1}, out);
    Sequence lineEnds;
    LineEnds(static_cast<int>(count), &lineEnds);
    out.append(lineEnds.view());
    shown.inStep.reset();
    for (std::size_t n = 0; n < count; ++n) {
      for (int r = 1; r < kRows; ++r) shown.cells[r - 1] = shown.cells[r];
      shown.cells[kRows - 1].fill(kBlank);
    }
    return;
  }
  for (std::size_t i = 0; i < scrolls.size();) {
    const ScrollEvent region = scrolls[i];
    std::size_t count = 0;
    for (; i < scrolls.size() && scrolls[i] == region; ++i) ++count;
    setPen(shown, kBlankAttribute, out);
    // The region stays set for the next scroll; the terminal is given it back at the end.
    if (shown.region != region) {
      Sequence sequence;
      sequence.add(kEsc).number(region.top).add(';').number(region.bottom).add('r');
      out.append(sequence.view());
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
  if (row_.cursorShape && shown.cursorShape != next.cursorShape) {
    setCursorShape(shown, next.cursorShape, out);
  }
  if (shown.cursorVisible != true) out += "\x1b[?25h";
  shown.cursorVisible = true;
}

void Renderer::setCursorShape(Shown& shown, CursorShape shape, std::string& out) const {
  const bool block = shape == CursorShape::Block;
  out += block ? "\x1b[2 q" : "\x1b[4 q";
  if (row_.linuxCursorShape) out += block ? "\x1b[?6c" : "\x1b[?2c";
  shown.cursorShape = shape;
}

std::string Renderer::takeOver() const {
  std::string out;
  if (row_.autowrapOff) out += "\x1b[?7l";
  if (row_.scrollRegion) out += "\x1b[r";
  return out;
}

void Renderer::forget() {
  std::destroy_at(&shown_);
  std::construct_at(&shown_);
}

std::string Renderer::repaint(const Frame& next) {
  forget();
  std::string out;
  out.reserve(4096);  // a screen of art takes a few kilobytes
  out += takeOver();
  if (row_.scrollRegion) shown_.region = ScrollEvent{1, kRows};
  setPen(shown_, kBlankAttribute, out);
  out += "\x1b[H\x1b[2J";
  shown_.cursor = Cursor{1, 1};
  // A terminal with back-colour erase (xterm, VTE, kitty, tmux, the Linux console) erases in
  // the pen's background, so the cells are known blanks.
  Fill(shown_.cells, kBlank);
  paintCells(shown_, next, {}, out);
  showCursor(shown_, next, out);
  last_ = next.cells;
  return out;
}

void Renderer::tryFromBefore(Start start, const Frame& next, std::span<const ScrollEvent> scrolls,
                             RowSet unchanged, std::string& out, std::size_t from) {
  trial_ = *before_;
  Shown& trial = *trial_;
  trialOut_.clear();
  switch (start) {
    case Start::Replay:
      replay(trial, scrolls, trialOut_);
      break;
    case Start::Erase:
      setPen(trial, kBlankAttribute, trialOut_);
      trialOut_ += "\x1b[2J";
      if (row_.eraseHomes) trial.cursor.reset();
      Fill(trial.cells, kBlank);
      trial.inStep.reset();
      break;
  }
  paintCells(trial, next, unchanged, trialOut_);
  if (trialOut_.size() < out.size() - from) {
    out.resize(from);
    out += trialOut_;
    shown_ = trial;
  }
}

void Renderer::update(const Frame& next, std::span<const ScrollEvent> scrolls, std::string& out) {
  RowSet unchanged = ~next.changed;
  ForEachRow(next.changed,
             [&](int r) { unchanged[r - 1] = SameRow(next.cells[r - 1], last_[r - 1]); });
  const unsigned long rowsToPaint = (~(shown_.inStep & unchanged)).to_ulong();
  // The other ways start from what is shown now, so it is kept aside when one of them is worth
  // trying: a scroll to replay, or an erase where more than one row changes.
  const bool alternatives = !scrolls.empty() || (rowsToPaint & (rowsToPaint - 1)) != 0;
  if (alternatives) before_ = shown_;
  const std::size_t from = out.size();
  paintCells(shown_, next, unchanged, out);
  // Replaying any part of the log, or scrolls other than those made, is sound: the diff
  // afterwards paints whatever still differs, so the log only decides the starting point.
  if (!scrolls.empty()) tryFromBefore(Start::Replay, next, scrolls, unchanged, out, from);
  // A large change (a new screen): erasing everything first may be cheaper than blanking what
  // the old one leaves.
  if (alternatives && out.size() - from > 64)
    tryFromBefore(Start::Erase, next, scrolls, unchanged, out, from);
  showCursor(shown_, next, out);
  ForEachRow(~unchanged, [&](int r) { last_[r - 1] = next.cells[r - 1]; });
}

std::string Renderer::enlargeRequest(int cols, int rows) {
  forget();
  std::string out = takeOver();
  setPen(shown_, kBlankAttribute, out);
  out += "\x1b[H\x1b[2J\x1b[?25l";
  std::string text = "Please enlarge the terminal to at least 80x25 (now " + std::to_string(cols) +
                     "x" + std::to_string(rows) + ")";
  // With autowrap on, the last column would wrap the line (and scroll a window of one row).
  const int room = row_.autowrapOff ? cols : cols - 1;
  text.resize(std::min(text.size(), static_cast<std::size_t>(std::max(room, 0))));
  out += text;
  forget();
  return out;
}

}  // namespace zarn
