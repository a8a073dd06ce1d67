#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zarn {

// A cell's attribute is a VGA text attribute byte: bits 0-2 the foreground colour in the
// adapter's order (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey),
// bit 3 intensity (bright foreground), bits 4-6 the background colour. 0x07 is light grey on
// black.
// The ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) and the
// adapter's swap red and blue and the colours mixed from them, so this one table turns a colour
// number of either order into the other's.
inline constexpr std::array<std::uint8_t, 8> kOtherColourOrder = {0, 4, 2, 6, 1, 5, 3, 7};

struct Cell {
  std::uint8_t glyph = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct Position {
  int row = 1;  // 1-25
  int col = 1;  // 1-80
  friend bool operator==(const Position&, const Position&) = default;
};

enum class CursorShape : std::uint8_t { Underline, Block };

// One scroll of the rows top..bottom up by one row, as recorded for the renderer.
struct ScrollEvent {
  int top = 1;
  int bottom = 24;
  friend bool operator==(const ScrollEvent&, const ScrollEvent&) = default;
};

// The emulated 80x25 colour text screen: cells, the one screen cursor, its visibility and
// shape. Rows and columns count from 1. Every drawing primitive clamps to the screen, so no
// caller can write outside it. It does no I/O; it only records what changed for the renderer.
class TextScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  using Cells = std::array<std::array<Cell, kCols>, kRows>;
  using Rows = std::bitset<kRows>;  // bit r - 1 for row r

  const Cell& cell(int row, int col) const;
  const Cells& cells() const { return cells_; }

  // Put one glyph; positions outside the screen are ignored.
  [[gnu::hot]] void put(int row, int col, std::uint8_t glyph, std::uint8_t attr);
  // Put glyphs along the row from col on, all in attr; those past the last column are ignored.
  void put(int row, int col, std::string_view glyphs, std::uint8_t attr);
  // Put cells along the row from col on, each in its own attribute; the same clamping.
  void put(int row, int col, std::span<const Cell> cells);
  // Move rows top..bottom up by one; the bottom row becomes blanks in attr.
  void scrollUp(int top, int bottom, std::uint8_t attr);
  // Blank the rectangle in attr.
  void blank(int top, int left, int bottom, int right, std::uint8_t attr);

  Position cursor() const { return cursor_; }
  // Clamped to rows 1-25 and columns 1-80.
  [[gnu::hot]] void setCursor(Position p);

  bool cursorVisible() const { return cursorVisible_; }
  CursorShape cursorShape() const { return cursorShape_; }
  [[gnu::hot]] void showCursor(CursorShape shape);
  [[gnu::hot]] void hideCursor();

  // Scrolls made since the last call, oldest first, so the renderer can replay them.
  [[gnu::hot]] std::vector<ScrollEvent> takeScrolls();

  // Grows with every change of a cell, the cursor, its visibility or its shape: a screen whose
  // version was shown last has nothing new to show.
  std::uint64_t version() const { return version_; }
  // The rows whose cells changed after the screen was at `version`.
  [[gnu::hot]] Rows rowsChangedSince(std::uint64_t version) const;

 private:
  // A change of the cells of rows top..bottom: a new version, which those rows take.
  [[gnu::hot]] void changed(int top, int bottom);

  Cells cells_{};
  Position cursor_{};
  bool cursorVisible_ = false;
  CursorShape cursorShape_ = CursorShape::Underline;
  std::vector<ScrollEvent> scrolls_;
  std::uint64_t version_ = 0;
  std::array<std::uint64_t, kRows> rowVersions_{};  // the version of each row's last change
};

}  // namespace zarn
