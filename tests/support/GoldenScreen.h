#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/VirtualTerminal.h"

namespace zarn {

// Declared, not included: a golden screen serves the emulated screen and the terminal alike.
class TextScreen;
struct ScreenImage;

// What the screen shows at one stage of a run, kept as a file in tests/golden/ and shared by
// the unit tests (an in-memory TextScreen), the end-to-end tests (the terminal read through
// libvterm) and the README picture tool.
//
// A file, line by line; lines starting with '#' are comments:
//   stage: <which screen this is>
//   text:
//   25 rows " 1 |<80 glyphs>|": the cells' CP437 glyphs, written as UTF-8
//   attributes: .=07 a=08 ...    each letter's attribute byte, in hex
//   25 rows " 1 |<80 letters>|": each cell's attribute, by its letter
//   cursor: <row>,<column> shown   or   cursor: <row>,<column> hidden
//   hex: <row>,<column>-<column> ...   (optional) cells that hold any upper-case hex digit
//
// A failing comparison prints the screen it saw in this form. That is how a new file starts;
// it is an expectation only once it has been checked against what the stage must show.
struct GoldenScreen {
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  using Grid = std::array<std::array<std::uint8_t, kCols>, kRows>;
  struct Place {
    int row = 1;
    int col = 1;
    friend bool operator==(const Place&, const Place&) = default;
  };

  std::string stage;
  Grid glyphs{};      // CP437 bytes
  Grid attributes{};  // VGA attribute bytes
  Place cursor;
  bool cursorVisible = false;
  // Cells whose digit is the program's own choice (the failing statement's address).
  std::vector<Place> hexCells;
  // Each attribute's letter in the file, in the order of the legend.
  std::vector<std::pair<char, std::uint8_t>> legend;

  // Throw std::runtime_error naming the line that does not fit the format.
  static GoldenScreen parse(std::string_view text);
  static GoldenScreen load(const std::filesystem::path& file);
};

// The rows to compare; the cursor is compared only when all 25 are.
struct RowRange {
  int first = 1;
  int last = GoldenScreen::kRows;
};

// Every cell of the rows, glyph and attribute byte; the cursor's place and visibility.
::testing::AssertionResult ScreenMatches(const GoldenScreen& golden, const TextScreen& screen,
                                         RowRange rows = {});
// The terminal's top left 80x25 cells, their colours mapped back to attributes through the
// renderer's palette for the colour mode the screen is painted in (one mode for the whole
// screen). A blank shows no foreground, so only its background is compared; the blink bit is
// never shown. The cursor's visibility, and its place while it is shown.
::testing::AssertionResult ScreenMatches(const GoldenScreen& golden, const ScreenImage& image);

// The CP437 bytes of a text written with the glyphs it shows (UTF-8); throws
// std::runtime_error for a character that is no CP437 glyph.
std::string Cp437Text(std::string_view utf8);

// Only programs built with the source tree's path can find the files.
#ifdef ZARN_SOURCE_DIR
inline GoldenScreen Golden(std::string_view name) {
  return GoldenScreen::load(std::filesystem::path(ZARN_SOURCE_DIR) / "tests/golden" /
                            (std::string(name) + ".screen"));
}
#endif

namespace golden_detail {
// A terminal cell as the comparison reads it, handed over by the side that knows ScreenImage.
struct TerminalCell {
  std::string text;  // UTF-8
  Colour fg, bg;
  bool bold = false;
};
::testing::AssertionResult TerminalMatches(const GoldenScreen& golden,
                                           const std::vector<TerminalCell>& cells,  // 25 x 80
                                           const CursorState& cursor);
}  // namespace golden_detail

}  // namespace zarn
