#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/TextScreen.h"

namespace zarn {

// One picture of the emulated screen, as the renderer shows it.
struct Frame {
  TextScreen::Cells cells{};
  Position cursor{};
  bool cursorVisible = false;
  CursorShape cursorShape = CursorShape::Underline;
};

Frame FrameOf(const TextScreen& screen);

// How colours are sent: as the 16 ANSI colours, which each terminal's palette shows its own
// way; as the entries of the 256-colour palette nearest the VGA colours; or as the exact VGA
// colours in 24 bits.
enum class ColourMode { Ansi16, Palette256, TrueColour };

struct RenderOptions {
  bool utf8 = true;  // glyphs as UTF-8, else as raw CP437 bytes
  ColourMode colour = ColourMode::Ansi16;
  bool linuxConsole = false;  // also send the Linux console's own cursor-shape sequence
  // A BBS caller's terminal: only what BBS terminals understand is sent (cursor position and
  // moves, erase in display and line, SGR 0, 1 and 30-37, 40-47, cursor hide and show), with
  // the 16 colours whatever `colour` says, a bright foreground as bold; no cursor shape, no
  // scroll region, CR LF for a line end, and autowrap taken as on (see Renderer).
  bool bbs = false;
};

// What gives a terminal back as the renderer found it: the default rendition and the cursor
// shown; on a modern terminal also the whole scroll region (the cursor kept where it is), the
// terminal's own cursor shape and autowrap.
std::string GiveBack(const RenderOptions& options);

// Turns frames into the bytes that make a terminal show them. It does no I/O: it only keeps
// what it knows the terminal shows (cells, rendition, cursor), so each update sends just the
// difference. The terminal is expected to have autowrap off while it paints, except on a BBS
// terminal, whose wrap may be deferred or eager: there a glyph in column 80 leaves the cursor
// where only an absolute move finds it, and the bottom-right cell is never written with a
// glyph, which would scroll a terminal that wraps eagerly. That cell is erased in its
// background instead, so a glyph there shows as a blank.
class Renderer {
 public:
  explicit Renderer(RenderOptions options);

  // Everything, on a terminal in any state: it is cleared in explicit black first.
  std::string repaint(const Frame& next);
  // Only what changed since the last frame; `scrolls` are the scrolls made since then, replayed
  // with a scroll region when that is cheaper than painting their rows again.
  std::string update(const Frame& next, std::span<const ScrollEvent> scrolls);
  // In place of the screen, one line asking for a terminal of at least 80x25 on a terminal of
  // cols x rows. What the terminal shows is then unknown, so a repaint must follow.
  std::string enlargeRequest(int cols, int rows);

  // Where the terminal's cursor stands. After a glyph in the last column with autowrap off,
  // terminals differ in the column they leave it in: then only its row is known (on a BBS
  // terminal, with autowrap on, nothing is).
  struct Cursor {
    int row = 1;
    std::optional<int> col;
    bool operator==(const Position& p) const { return row == p.row && col == p.col; }
  };
  // What the renderer knows of the terminal; an empty optional is unknown.
  struct Shown {
    std::array<std::array<std::optional<Cell>, TextScreen::kCols>, TextScreen::kRows> cells{};
    // Rows whose cells look as the last frame's do, so a row the next frame has unchanged
    // needs no look at its cells.
    std::bitset<TextScreen::kRows> inStep;
    std::optional<Cursor> cursor;
    std::optional<std::uint8_t> pen;  // attribute the terminal draws with
    std::optional<bool> cursorVisible;
    std::optional<CursorShape> cursorShape;
    std::optional<ScrollEvent> region;  // the scroll region set on the terminal
  };

 private:
  using Row = std::array<Cell, TextScreen::kCols>;
  // The columns of a row that may need painting.
  struct Span {
    int first, last;
  };
  // What painting one row changes of what is shown.
  struct RowState {
    std::array<std::optional<Cell>, TextScreen::kCols> cells;
    std::optional<std::uint8_t> pen;
    std::optional<Cursor> cursor;
    void restore(Shown& shown, int r) const {
      shown.cells[r - 1] = cells;
      shown.pen = pen;
      shown.cursor = cursor;
    }
  };
  using RowSet = std::bitset<TextScreen::kRows>;
  // `unchanged`: the rows the next frame has as the last one had them.
  void paintCells(Shown& shown, const Frame& next, RowSet unchanged, std::string& out) const;
  // Returns how often it changed the pen.
  int paintInOrder(Shown& shown, int r, const Row& row, Span span, std::string& out) const;
  void paintByPen(Shown& shown, int r, const Row& row, Span span, std::string& out) const;
  void paintCell(Shown& shown, int r, int c, const Cell& cell, std::string& out) const;
  void replay(Shown& shown, std::span<const ScrollEvent> scrolls, std::string& out) const;
  void showCursor(Shown& shown, const Frame& next, std::string& out) const;
  // Each checks first whether anything needs sending: most cells are painted where the cursor
  // stands, in the pen as it is.
  void moveCursor(Shown& shown, Position to, std::string& out) const;
  void jumpCursor(Shown& shown, Position to, std::string& out) const;
  void setPen(Shown& shown, std::uint8_t attr, std::string& out) const;
  void changePen(Shown& shown, std::uint8_t attr, std::string& out) const;
  // What is sent for a cell's byte: its UTF-8, or on a CP437 terminal the byte itself.
  struct Glyph {
    std::array<char, 3> bytes{};
    std::uint8_t length = 1;
  };
  static Glyph GlyphOf(std::uint8_t byte, const RenderOptions& options);
  void addGlyph(std::uint8_t byte, std::string& out) const;
  int glyphLength(std::uint8_t byte) const;

  RenderOptions options_;
  std::array<Glyph, 256> glyphs_;
  // The SGR parameters that select each VGA colour as the foreground, and as the background.
  std::array<std::string, 16> foregroundParameters_;
  std::array<std::string, 8> backgroundParameters_;
  Shown shown_;
  Shown before_;              // what was shown before an update, while it tries more than one way
  TextScreen::Cells last_{};  // the cells of the last frame shown
};

}  // namespace zarn
