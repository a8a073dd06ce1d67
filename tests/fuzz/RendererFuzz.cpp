// The renderer against a terminal emulator (libvterm): random drawing, scrolls and cursor work
// on a screen, presented now and then. After every update the terminal shows exactly the
// frame: each cell's glyph and background, its foreground where a glyph shows one, no other
// attribute, and the cursor's visibility, and its place and shape when it is shown. A lost
// cell, a wrong scroll replay, a stale pen or a cursor move that lands elsewhere shows up here.
// The BBS profile is read on a terminal with autowrap on, bright as bold, its bottom-right cell
// a blank, and nothing sent that a BBS terminal cannot take.
//
// Input: byte 0 picks the colour mode, the charset and the profile; then operations of four
// bytes each: the kind and three operands.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Renderer.h"
#include "core/TextScreen.h"
#include "tests/fuzz/Check.h"
#include "tests/support/BbsTerminalLine.h"
#include "tests/support/Cp437Terminal.h"
#include "tests/support/Palettes.h"
#include "tests/support/VirtualTerminal.h"

namespace zarn {

namespace {

// The bytes of one update on their own.
std::string Update(Renderer& renderer, const Frame& next, std::span<const ScrollEvent> scrolls) {
  std::string out;
  renderer.update(next, scrolls, out);
  return out;
}

constexpr int kRows = TextScreen::kRows;
constexpr int kCols = TextScreen::kCols;

// The VGA colour number a terminal colour stands for in the given mode; -1 for any other.
int VgaOf(const Colour& c, ColourMode mode) {
  for (int vga = 0; vga < 16; ++vga) {
    switch (mode) {
      case ColourMode::Ansi16:
        if (c == Colour::indexed((vga & 8) | kOtherColourOrder[vga & 7])) return vga;
        break;
      case ColourMode::Palette256:
        if (c == Colour::indexed(kNearest256[vga])) return vga;
        break;
      case ColourMode::TrueColour:
        if (c.kind == Colour::Kind::Rgb &&
            static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue) == kVgaPalette[vga])
          return vga;
        break;
    }
  }
  return -1;
}

// A terminal fed what the renderer sends, a CP437 terminal when the output is raw CP437.
class Terminal {
 public:
  explicit Terminal(const RenderOptions& options)
      : options_(options), bbs_(options.profile == Profile::Bbs), line_(options.utf8) {
    if (bbs_) {
      vt_.feed("\x1b[?7h");
      erasing_.feed("\x1b[?7h");
    }
  }
  void feed(std::string_view bytes) {
    const std::string text = options_.utf8 ? std::string(bytes) : Cp437AsUtf8(bytes);
    vt_.feed(text);
    if (!bbs_) return;
    line_.feed(bytes);
    erasing_.feed(WithErasingBackspaces(text));
  }
  void checkShows(const TextScreen& screen) const {
    check(line_.problems().empty(), "a BBS terminal is sent only what it can take");
    const auto character = [](const VirtualTerminal::Cell& cell) {
      return cell.chars.empty() || cell.chars[0] == 0 ? U' ' : cell.chars[0];
    };
    if (bbs_)
      for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
          check(character(erasing_.cell(r, c)) == character(vt_.cell(r, c)) &&
                    erasing_.cell(r, c).bg == vt_.cell(r, c).bg,
                "a terminal whose backspace erases shows the same");
    const ColourMode mode = bbs_ ? ColourMode::Ansi16 : options_.colour;
    // A BBS terminal shows a bright foreground as bold, and bold on a blank shows nothing.
    const int colour = bbs_ ? 0x07 : 0x0F;
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        Cell want = screen.cell(r, c);
        if (bbs_ && r == kRows && c == kCols) want.glyph = ' ';
        const VirtualTerminal::Cell got = vt_.cell(r, c);
        const char32_t ch = got.chars.empty() || got.chars[0] == 0 ? U' ' : got.chars[0];
        const bool blank = ch == U' ';
        check(ch == ShownCharacter(want.glyph, options_.utf8), "every cell shows its glyph");
        check(VgaOf(got.bg, mode) == ((want.attr >> 4) & 7), "every cell shows its background");
        check(blank || VgaOf(got.fg, mode) == (want.attr & colour), "a glyph shows its foreground");
        check(!bbs_ || blank || got.bold == ((want.attr & 0x08) != 0),
              "a BBS terminal's glyph is bold exactly when it is bright");
        check((bbs_ || !got.bold) && !got.blink && !got.reverse, "no other attribute is shown");
      }
    }
    const CursorState cursor = vt_.cursor();
    check(cursor.visible == screen.cursorVisible(), "the cursor is shown exactly when it is");
    if (!screen.cursorVisible()) return;
    check(cursor.row == screen.cursor().row && cursor.col == screen.cursor().col,
          "a shown cursor stands where the screen's does");
    if (bbs_) return;  // a BBS terminal is sent no shape
    const CursorState::Shape shape = screen.cursorShape() == CursorShape::Block
                                         ? CursorState::Shape::Block
                                         : CursorState::Shape::Underline;
    check(cursor.shape == shape, "a shown cursor has the screen's shape");
  }

 private:
  RenderOptions options_;
  bool bbs_;
  BbsTerminalLine line_;
  VirtualTerminal vt_{kRows, kCols};
  VirtualTerminal erasing_{kRows, kCols};  // a BBS terminal whose backspace erases
};

}  // namespace

}  // namespace zarn

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarn;
  if (size < 1) return 0;
  RenderOptions options;
  options.colour = static_cast<ColourMode>(data[0] % 3);
  options.utf8 = (data[0] & 0x04) == 0;
  options.profile = (data[0] & 0x10) != 0   ? Profile::Bbs
                    : (data[0] & 0x08) != 0 ? Profile::LinuxConsole
                                            : Profile::Modern;
  Renderer renderer(options);
  Terminal terminal(options);
  TextScreen screen;
  terminal.feed(renderer.repaint(FrameOf(screen)));
  terminal.checkShows(screen);
  for (std::size_t i = 1; i + 4 <= size; i += 4) {
    const std::uint8_t kind = data[i], a = data[i + 1], b = data[i + 2], c = data[i + 3];
    const int row = 1 + a % kRows;
    const int col = 1 + b % kCols;
    switch (kind % 8) {
      case 0:
      case 1:
      case 2:  // drawing is the common case: a glyph in any attribute
        screen.put(row, col, c, static_cast<std::uint8_t>(kind));
        break;
      case 3:  // a scroll of the text window or of the whole screen, as the program makes them
        screen.scrollUp(1, (c & 1) != 0 ? kRows : kRows - 1, static_cast<std::uint8_t>(b));
        break;
      case 4:
        screen.blank(row, col, 1 + c % kRows, 1 + (c / 2) % kCols, static_cast<std::uint8_t>(kind));
        break;
      case 5:
        screen.setCursor({row, col});
        if ((c & 3) == 0) screen.hideCursor();
        if ((c & 3) == 1) screen.showCursor(CursorShape::Underline);
        if ((c & 3) == 2) screen.showCursor(CursorShape::Block);
        break;
      default:
        terminal.feed(Update(renderer, FrameOf(screen), screen.takeScrolls()));
        terminal.checkShows(screen);
        break;
    }
  }
  terminal.feed(Update(renderer, FrameOf(screen), screen.takeScrolls()));
  terminal.checkShows(screen);
  return 0;
}
