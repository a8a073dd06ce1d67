#include "core/Renderer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

// A terminal fed what a renderer with these options sends. It reads a raw CP437 stream as a
// CP437 terminal would: each byte from 0x80 up is that byte's glyph. For a BBS terminal it has
// autowrap on, the line is read as well by a BbsTerminalLine, and a second terminal takes each
// backspace as one that erases too, as some BBS terminals do.
class Terminal {
 public:
  Terminal(int rows, int cols, const RenderOptions& options)
      : vt_(rows, cols),
        erasing_(rows, cols),
        options_(options),
        bbs_(options.profile == Profile::Bbs),
        line_(options.utf8) {
    if (bbs_) {
      vt_.feed("\x1b[?7h");
      erasing_.feed("\x1b[?7h");
    }
  }

  void feed(std::string_view bytes) {
    if (bbs_) line_.feed(bytes);
    leftOver(bytes);
  }
  // What a BBS terminal's line found it cannot take; empty elsewhere.
  std::string lineProblems() const { return line_.problems(); }
  // What something else sent: not read as the renderer's.
  void leftOver(std::string_view bytes) {
    const std::string text = options_.utf8 ? std::string(bytes) : Cp437AsUtf8(bytes);
    vt_.feed(text);
    if (!bbs_) return;
    erasing_.feed(WithErasingBackspaces(text));
  }

  VirtualTerminal::Cell cell(int row, int col) const { return vt_.cell(row, col); }
  CursorState cursor() const { return vt_.cursor(); }

  // Whether the terminal shows the frame: every cell's character and colours, the cursor's
  // visibility, and its place and shape when visible (a BBS terminal is sent no shape), and
  // whether a BBS terminal's line took nothing it cannot take. A BBS terminal's bottom-right
  // cell shows a blank in the cell's background; one whose backspace erases shows the same.
  ::testing::AssertionResult shows(const Frame& f) const {
    std::ostringstream why;
    why << line_.problems();
    const auto character = [](const VirtualTerminal::Cell& cell) {
      return cell.chars[0] == 0 ? U' ' : cell.chars[0];
    };
    if (bbs_)
      for (int r = 1; r <= TextScreen::kRows; ++r)
        for (int c = 1; c <= TextScreen::kCols; ++c)
          if (character(erasing_.cell(r, c)) != character(vt_.cell(r, c)) ||
              !(erasing_.cell(r, c).bg == vt_.cell(r, c).bg))
            why << "an erasing backspace changes " << r << "," << c << "\n";
    int mismatches = 0;
    for (int r = 1; r <= TextScreen::kRows; ++r) {
      for (int c = 1; c <= TextScreen::kCols; ++c) {
        Cell want = f.cells[r - 1][c - 1];
        if (bbs_ && r == TextScreen::kRows && c == TextScreen::kCols) want.glyph = ' ';
        const VirtualTerminal::Cell got = cell(r, c);
        const char32_t ch = character(got);
        // A blank shows no foreground: its foreground colour (and a BBS terminal's bold) is not
        // part of what it shows.
        const bool blank = ch == U' ';
        const std::string problem = ch != ShownCharacter(want.glyph, options_.utf8)   ? "glyph"
                                    : !blank && !foregroundIs(got, want.attr & 0x0F)  ? "fg"
                                    : !colourIs(got.bg, (want.attr >> 4) & 7)         ? "bg"
                                    : got.blink || got.reverse || (got.bold && !bbs_) ? "attributes"
                                                                                      : "";
        if (!problem.empty() && ++mismatches <= 5)
          why << problem << " at " << r << "," << c << " (byte " << int(want.glyph) << ", attr "
              << int(want.attr) << ", shown U+" << std::hex << static_cast<std::uint32_t>(ch)
              << std::dec << ")\n";
      }
    }
    const CursorState shown = cursor();
    if (shown.visible != f.cursorVisible) why << "cursor visible " << shown.visible << "\n";
    if (f.cursorVisible) {
      if (Position{shown.row, shown.col} != f.cursor)
        why << "cursor at " << shown.row << "," << shown.col << " not " << f.cursor.row << ","
            << f.cursor.col << "\n";
      const CursorState::Shape shape = f.cursorShape == CursorShape::Block
                                           ? CursorState::Shape::Block
                                           : CursorState::Shape::Underline;
      if (!bbs_ && shown.shape != shape)
        why << "cursor shape " << static_cast<int>(shown.shape) << "\n";
    }
    if (why.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why.str();
  }

 private:
  // A BBS terminal shows a bright foreground as its colour in bold.
  bool foregroundIs(const VirtualTerminal::Cell& got, int vga) const {
    if (!bbs_) return colourIs(got.fg, vga);
    return colourIs(got.fg, vga & 7) && got.bold == ((vga & 8) != 0);
  }
  bool colourIs(const Colour& got, int vga) const {
    switch (bbs_ ? ColourMode::Ansi16 : options_.colour) {
      case ColourMode::TrueColour: {
        const std::uint32_t rgb = kVgaPalette[vga];
        return got.kind == Colour::Kind::Rgb && got.red == (rgb >> 16) &&
               got.green == ((rgb >> 8) & 0xFF) && got.blue == (rgb & 0xFF);
      }
      case ColourMode::Palette256:
        return got.kind == Colour::Kind::Indexed && got.index == kNearest256[vga];
      case ColourMode::Ansi16:
        break;
    }
    return got.kind == Colour::Kind::Indexed && got.index == (vga & 8) + kOtherColourOrder[vga & 7];
  }

  VirtualTerminal vt_;
  VirtualTerminal erasing_;  // a BBS terminal whose backspace erases
  RenderOptions options_;
  bool bbs_;
  BbsTerminalLine line_;
};

struct TerminalSetup {
  const char* name;
  RenderOptions options;
  int rows, cols;  // of the terminal
};
const TerminalSetup kSetups[] = {
    {"utf8, 16 colours, 80x25", {true, ColourMode::Ansi16, Profile::Modern}, 25, 80},
    {"utf8, true colour, 100x30", {true, ColourMode::TrueColour, Profile::Modern}, 30, 100},
    {"utf8, 256 colours, 80x25", {true, ColourMode::Palette256, Profile::Modern}, 25, 80},
    {"cp437, 16 colours, 80x25", {false, ColourMode::Ansi16, Profile::Modern}, 25, 80},
    {"cp437, true colour, linux console, 100x30",
     {false, ColourMode::TrueColour, Profile::LinuxConsole},
     30,
     100},
    {"cp437, 256 colours, 100x30", {false, ColourMode::Palette256, Profile::Modern}, 30, 100},
    {"bbs, cp437, 80x25", {false, ColourMode::Ansi16, Profile::Bbs}, 25, 80},
    {"bbs, utf8, asked for true colour, 80x25",
     {true, ColourMode::TrueColour, Profile::Bbs},
     25,
     80},
};

using Draw = std::function<void(TextScreen&)>;

void writeText(TextScreen& s, int row, int col, std::string_view text, std::uint8_t attr) {
  for (const char c : text) s.put(row, col++, static_cast<std::uint8_t>(c), attr);
}

// Each step changes the screen the way the program does; the renderer must keep the terminal
// equal to it through the whole sequence.
const struct Step {
  const char* name;
  Draw draw;
} kSteps[] = {
    {"text in every colour pair",
     [](TextScreen& s) {
       for (int fg = 0; fg < 16; ++fg)
         for (int bg = 0; bg < 8; ++bg)
           s.put(1 + fg, 1 + bg * 3, static_cast<std::uint8_t>('A' + fg), fg | bg << 4);
     }},
    {"all 256 glyphs",
     [](TextScreen& s) {
       for (int b = 0; b < 256; ++b) s.put(3 + b / 64, 5 + b % 64, b, b % 2 ? 0x1E : 0x07);
     }},
    {"visible underline cursor mid-screen",
     [](TextScreen& s) {
       s.setCursor({12, 40});
       s.showCursor(CursorShape::Underline);
     }},
    {"a line typed at the cursor",
     [](TextScreen& s) {
       writeText(s, 12, 40, "moth", 0x07);
       s.setCursor({12, 44});
     }},
    {"block cursor in the last cell",
     [](TextScreen& s) {
       s.put(25, 80, 'Z', 0x4F);
       s.setCursor({25, 80});
       s.showCursor(CursorShape::Block);
     }},
    {"text window filled, then scrolled three times",
     [](TextScreen& s) {
       for (int r = 1; r <= 24; ++r) writeText(s, r, 1, "row " + std::to_string(r), 0x0A);
       for (int i = 0; i < 3; ++i) s.scrollUp(1, 24, 0x07);
       s.hideCursor();
     }},
    {"whole screen and text window scroll in turn",
     [](TextScreen& s) {
       s.scrollUp(1, 25, 0x07);
       s.scrollUp(1, 24, 0x07);
       s.scrollUp(1, 25, 0x17);
       writeText(s, 25, 1, "bottom", 0x0E);
     }},
    {"more scrolls than the log keeps",
     [](TextScreen& s) {
       for (int i = 0; i < 40; ++i) {
         writeText(s, 24, 1 + i, "x", static_cast<std::uint8_t>(i));
         s.scrollUp(1, 24, 0x07);
       }
     }},
    {"glyphs in the last column of each row",
     [](TextScreen& s) {
       for (int r = 1; r <= 25; ++r) s.put(r, 80, static_cast<std::uint8_t>('a' + r), 0x0C);
       s.setCursor({7, 80});
       s.showCursor(CursorShape::Underline);
     }},
    {"cursor jumps back to the top left",
     [](TextScreen& s) {
       s.setCursor({1, 1});
     }},
    {"the text window scrolls in one frame", [](TextScreen& s) { s.scrollUp(1, 24, 0x07); }},
    {"and in the next, the scroll region kept, with a line at its bottom",
     [](TextScreen& s) {
       s.scrollUp(1, 24, 0x07);
       writeText(s, 24, 1, "next", 0x07);
       s.setCursor({24, 5});
     }},
    {"a glyph in column 80, then the start of the next row",
     [](TextScreen& s) {
       s.put(20, 80, 'q', 0x07);
       s.put(21, 1, 'r', 0x07);
       s.setCursor({21, 2});
     }},
    {"a whole screen scroll after the text window's",
     [](TextScreen& s) {
       s.scrollUp(1, 25, 0x07);
       writeText(s, 25, 1, "row 25", 0x07);
     }},
    {"screen cleared", [](TextScreen& s) { s.blank(1, 1, 25, 80, 0x07); }},
};

TEST(Renderer, KeepsTheTerminalEqualToTheScreen) {
  for (const TerminalSetup& setup : kSetups) {
    SCOPED_TRACE(setup.name);
    Terminal term(setup.rows, setup.cols, setup.options);
    Renderer renderer(setup.options);
    TextScreen screen;
    term.feed(renderer.repaint(FrameOf(screen)));
    ASSERT_TRUE(term.shows(FrameOf(screen)));
    for (const Step& step : kSteps) {
      SCOPED_TRACE(step.name);
      step.draw(screen);
      term.feed(Update(renderer, FrameOf(screen), screen.takeScrolls()));
      ASSERT_TRUE(term.shows(FrameOf(screen)));
    }
  }
}

// An update appends to its caller's buffer (the presenter's, a bell perhaps first): with bytes
// already there it is the same update, whichever way it took (a scroll replayed, an erase, the
// cells alone), and what was there stays.
TEST(Renderer, AnUpdateAppendsToTheBufferItIsGiven) {
  const std::string before(100, 'x');
  Renderer alone(RenderOptions{});
  Renderer after(RenderOptions{});
  TextScreen screen;
  (void)alone.repaint(FrameOf(screen));
  (void)after.repaint(FrameOf(screen));
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    step.draw(screen);
    const std::vector<ScrollEvent> scrolls = screen.takeScrolls();
    std::string appended = before;
    after.update(FrameOf(screen), scrolls, appended);
    EXPECT_EQ(appended, before + Update(alone, FrameOf(screen), scrolls));
  }
}

// Random drawing, scrolling and cursor work, to reach the cursor-move and rendition paths the
// fixed steps do not.
TEST(Renderer, KeepsUpWithRandomChanges) {
  for (const TerminalSetup& setup : kSetups) {
    SCOPED_TRACE(setup.name);
    Terminal term(setup.rows, setup.cols, setup.options);
    Renderer renderer(setup.options);
    TextScreen screen;
    term.feed(renderer.repaint(FrameOf(screen)));
    std::mt19937 random(1234);
    const auto pick = [&random](int lo, int hi) {
      return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    for (int frame = 0; frame < 300; ++frame) {
      for (int op = pick(1, 12); op > 0; --op) {
        switch (pick(0, 9)) {
          case 0:
            screen.scrollUp(1, pick(0, 1) ? 24 : 25, static_cast<std::uint8_t>(pick(0, 255)));
            break;
          case 1:
            screen.blank(pick(1, 25), pick(1, 80), pick(1, 25), pick(1, 80), 0x07);
            break;
          case 2:
            screen.setCursor({pick(1, 25), pick(1, 80)});
            break;
          case 3:
            if (pick(0, 1))
              screen.hideCursor();
            else
              screen.showCursor(pick(0, 1) ? CursorShape::Block : CursorShape::Underline);
            break;
          default: {
            // A short run of text, as the console and the direct output write it.
            const int row = pick(1, 25);
            const auto attr = static_cast<std::uint8_t>(pick(0, 255));
            for (int col = pick(1, 80), n = pick(1, 10); n > 0; --n, ++col)
              screen.put(row, col, static_cast<std::uint8_t>(pick(0, 255)), attr);
          }
        }
      }
      term.feed(Update(renderer, FrameOf(screen), screen.takeScrolls()));
      ASSERT_TRUE(term.shows(FrameOf(screen))) << "frame " << frame;
    }
  }
}

TEST(Renderer, RepaintsOverWhateverTheTerminalShowed) {
  for (const TerminalSetup& setup : kSetups) {
    SCOPED_TRACE(setup.name);
    Terminal term(setup.rows, setup.cols, setup.options);
    // A shell's leftovers: text, a bold inverse rendition, a scroll region, autowrap on. A
    // board's: the same but the scroll region, which BBS terminals do not have.
    term.leftOver(setup.options.profile == Profile::Bbs
                      ? "\x1b[1;7;33;44mleft over\r\n\x1b[5;5Hmore\x1b[?25h"
                      : "\x1b[1;7;33;44mleft over\r\n\x1b[3;10r\x1b[?7h\x1b[5;5Hmore\x1b[?25h");
    Renderer renderer(setup.options);
    TextScreen screen;
    writeText(screen, 25, 75, "edge!", 0x0F);
    ASSERT_FALSE(term.shows(FrameOf(screen)));
    term.feed(renderer.repaint(FrameOf(screen)));
    EXPECT_TRUE(term.shows(FrameOf(screen)));
  }
}

// Brown is the colour the 16 ANSI ones get wrong (most palettes show SGR 33 as yellow or olive);
// the greys are nearer on the grey ramp than in the cube.
TEST(Renderer, In256ColoursEachVgaColourIsItsNearestFixedEntry) {
  const struct {
    std::uint8_t attr;
    int fg, bg;
  } cases[] = {
      {0x06, 130, 16}, {0x07, 248, 16}, {0x08, 240, 16},
      {0x0C, 203, 16}, {0x0F, 231, 16}, {0x1E, 227, 19},
  };
  for (const auto& c : cases) {
    Renderer renderer({true, ColourMode::Palette256, Profile::Modern});
    Terminal term(25, 80, RenderOptions{});
    TextScreen screen;
    screen.put(1, 1, 'X', c.attr);
    term.feed(renderer.repaint(FrameOf(screen)));
    EXPECT_EQ(term.cell(1, 1).fg, Colour::indexed(c.fg)) << int(c.attr);
    EXPECT_EQ(term.cell(1, 1).bg, Colour::indexed(c.bg)) << int(c.attr);
  }
}

TEST(Renderer, SendsNothingWhenNothingChanged) {
  for (const bool visible : {false, true}) {
    Renderer renderer({});
    TextScreen screen;
    writeText(screen, 3, 3, "still", 0x0E);
    screen.setCursor({3, 8});
    if (visible) screen.showCursor(CursorShape::Block);
    renderer.repaint(FrameOf(screen));
    EXPECT_EQ(Update(renderer, FrameOf(screen), screen.takeScrolls()), "") << visible;
  }
}

// A blank shows only its background: a blank whose foreground alone changed needs nothing, and
// blanks on a new background are written in whatever foreground the pen has.
TEST(Renderer, BlanksCostNoForegroundColour) {
  Renderer renderer({});
  TextScreen screen;
  renderer.repaint(FrameOf(screen));
  screen.put(5, 5, ' ', 0x0E);
  EXPECT_EQ(Update(renderer, FrameOf(screen), {}), "");
  for (int c = 1; c <= 3; ++c) screen.put(6, c, ' ', static_cast<std::uint8_t>(0x40 | c));
  const std::string bytes = Update(renderer, FrameOf(screen), {});
  // One rendition, the background alone.
  EXPECT_NE(bytes.find("\x1b[41m"), std::string::npos) << bytes;
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 'm'), 1) << bytes;
}

// The line editor's echo: one glyph in the pen already in use, at the cursor, which then
// stands just after it.
// A BBS terminal takes 0xFF as its glyph; elsewhere a raw 0xFF could be taken for a control.
TEST(Renderer, OneGlyphAtTheCursorIsJustThatGlyph) {
  const struct {
    RenderOptions options;
    std::uint8_t glyph;
    std::string_view bytes;
  } cases[] = {
      {{true, ColourMode::Ansi16, Profile::Modern}, 'm', "m"},
      {{true, ColourMode::Ansi16, Profile::Modern}, 0xDB, "█"},
      {{false, ColourMode::Ansi16, Profile::Modern}, 0xDB, "\xDB"},
      {{true, ColourMode::Ansi16, Profile::Modern}, 0x01, "☺"},
      {{false, ColourMode::Ansi16, Profile::Modern}, 0xFF, " "},
      {{false, ColourMode::Ansi16, Profile::Bbs}, 0xFF, "\xFF"},
      {{false, ColourMode::Ansi16, Profile::Bbs}, 0xDB, "\xDB"},
  };
  for (const auto& c : cases) {
    Renderer renderer(c.options);
    TextScreen screen;
    screen.setCursor({17, 6});
    screen.showCursor(CursorShape::Underline);
    renderer.repaint(FrameOf(screen));
    screen.put(17, 6, c.glyph, 0x07);
    screen.setCursor({17, 7});
    EXPECT_EQ(Update(renderer, FrameOf(screen), {}), c.bytes) << int(c.glyph);
  }
}

// In a scroll region, or on a BBS terminal (which has none) as a line end on the last row that
// scrolls the whole screen over the blank row 25; with row 25 not blank, only its row and the
// one it scrolls into are painted again.
TEST(Renderer, ReplaysAScrollInsteadOfRepaintingTheWindow) {
  const struct {
    const char* name;
    RenderOptions options;
    std::string_view row25;
    std::size_t most;
  } cases[] = {
      {"in a scroll region", {}, "", 200},
      {"a BBS terminal, row 25 blank", {false, ColourMode::Ansi16, Profile::Bbs}, "", 200},
      {"a BBS terminal, row 25 not blank", {false, ColourMode::Ansi16, Profile::Bbs}, "status", 260},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer renderer(c.options);
    TextScreen screen;
    for (int r = 1; r <= 24; ++r) writeText(screen, r, 1, std::string(80, 'a' + r % 26), 0x07);
    writeText(screen, 25, 1, std::string(c.row25), 0x07);
    Terminal term(25, 80, c.options);
    term.feed(renderer.repaint(FrameOf(screen)));
    screen.scrollUp(1, 24, 0x07);
    const std::string bytes = Update(renderer, FrameOf(screen), screen.takeScrolls());
    term.feed(bytes);
    EXPECT_TRUE(term.shows(FrameOf(screen)));
    // Repainting the 23 moved rows would take some 1840 bytes.
    EXPECT_LT(bytes.size(), c.most);
  }
}

// An answer running past column 80 on row 24: once the scroll region is set, the echo of the
// letter that scrolls the text window stays a few bytes, frame after frame.
TEST(Renderer, EchoThatScrollsTheWindowStaysSmall) {
  Renderer renderer({});
  TextScreen screen;
  Terminal term(25, 80, RenderOptions{});
  for (int r = 1; r <= 24; ++r) writeText(screen, r, 1, "line " + std::to_string(r), 0x07);
  screen.showCursor(CursorShape::Underline);
  screen.setCursor({24, 80});
  term.feed(renderer.repaint(FrameOf(screen)));
  for (int i = 0; i < 3; ++i) {
    screen.put(24, 80, 'u', 0x07);
    screen.scrollUp(1, 24, 0x07);
    screen.setCursor({24, 1});
    const std::string bytes = Update(renderer, FrameOf(screen), screen.takeScrolls());
    term.feed(bytes);
    ASSERT_TRUE(term.shows(FrameOf(screen))) << i;
    if (i > 0) {
      EXPECT_LE(bytes.size(), 12u) << i;
    }
    screen.setCursor({24, 80});
    term.feed(Update(renderer, FrameOf(screen), {}));
  }
}

// A BBS terminal wraps: its last column is left blank.
TEST(Renderer, EnlargeRequestFitsOnOneLineOfASmallTerminal) {
  const std::string request = "Please enlarge the terminal to at least 80x25";
  const struct {
    RenderOptions options;
    std::size_t shown;
  } cases[] = {{{}, 40}, {{false, ColourMode::Ansi16, Profile::Bbs}, 39}};
  for (const auto& c : cases) {
    Terminal term(10, 40, c.options);
    Renderer renderer(c.options);
    term.feed(renderer.enlargeRequest(40, 10));
    const auto text = [&term](int row) {
      std::string out;
      for (int col = 1; col <= 40; ++col) {
        const char32_t ch = term.cell(row, col).chars[0];
        out += static_cast<char>(ch != 0 ? ch : ' ');
      }
      return out;
    };
    EXPECT_EQ(text(1), (request.substr(0, c.shown) + " ").substr(0, 40))
        << static_cast<int>(c.options.profile);
    EXPECT_EQ(text(2), std::string(40, ' ')) << static_cast<int>(c.options.profile);
    EXPECT_FALSE(term.cursor().visible);
    EXPECT_EQ(term.lineProblems(), "");
  }
}

// A BBS terminal is sent no bare line feed, no bare carriage return, and a backspace only onto
// a cell that its erasing would leave as it is (some BBS terminals erase with it): its way to
// the start of the next row is a line end, CR LF, to the start of its own row a cursor
// position, and other moves are CUD and CUB.
TEST(Renderer, BbsTerminalGoesToTheNextRowWithALineEnd) {
  const struct {
    Position to;
    std::string_view bytes;
  } cases[] = {
      {{6, 1}, "\r\n"},    {{6, 10}, "\x1b[B"}, {{5, 7}, "\x1b[3D"},
      {{5, 1}, "\x1b[5H"}, {{3, 1}, "\x1b[3H"}, {{5, 9}, "\b"},
  };
  for (const auto& c : cases) {
    Renderer renderer({false, ColourMode::Ansi16, Profile::Bbs});
    TextScreen screen;
    screen.setCursor({5, 10});
    screen.showCursor(CursorShape::Underline);
    renderer.repaint(FrameOf(screen));
    screen.setCursor(c.to);
    EXPECT_EQ(Update(renderer, FrameOf(screen), {}), c.bytes) << c.to.row << "," << c.to.col;
  }
}

// The cursor one column back onto a glyph it leaves as it is, onto a blank in another
// background than the pen's, or onto the glyph a backspace erases in the line editor: a
// backspace only where an erase changes nothing (BS, blank, BS for the erased glyph).
TEST(Renderer, BbsTerminalBacksOverOnlyWhatAnEraseKeeps) {
  const struct {
    const char* name;
    std::uint8_t before, after;  // the glyph at 5,9 and what it becomes
    std::uint8_t attr;
    std::string_view bytes;
  } cases[] = {
      {"onto a glyph", 'x', 'x', 0x07, "\x1b[D"},
      {"onto a blank in blue", ' ', ' ', 0x17, "\x1b[D"},
      {"erasing a glyph", 'x', ' ', 0x07, "\b \b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RenderOptions options{false, ColourMode::Ansi16, Profile::Bbs};
    Renderer renderer(options);
    Terminal term(25, 80, options);
    TextScreen screen;
    screen.put(5, 9, c.before, c.attr);
    screen.setCursor({5, 10});
    screen.showCursor(CursorShape::Underline);
    term.feed(renderer.repaint(FrameOf(screen)));
    screen.put(5, 9, c.after, c.attr);
    screen.setCursor({5, 9});
    const std::string bytes = Update(renderer, FrameOf(screen), {});
    term.feed(bytes);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_TRUE(term.shows(FrameOf(screen)));
  }
}

// The line editor's erase of the last glyph of a wrapped row, in column 80, the cursor going
// there: the cell is erased, which leaves the cursor where it is, rather than written with a
// blank, after which only another absolute move would find the cursor again.
TEST(Renderer, ErasesABlankInTheLastColumnAndKeepsTheCursor) {
  for (const RenderOptions options :
       {RenderOptions{}, RenderOptions{false, ColourMode::Ansi16, Profile::Bbs}}) {
    SCOPED_TRACE(static_cast<int>(options.profile));
    Renderer renderer(options);
    Terminal term(25, 80, options);
    TextScreen screen;
    screen.put(23, 80, 'a', 0x07);
    screen.setCursor({24, 1});
    screen.showCursor(CursorShape::Underline);
    term.feed(renderer.repaint(FrameOf(screen)));
    screen.put(23, 80, ' ', 0x07);
    screen.setCursor({23, 80});
    const std::string bytes = Update(renderer, FrameOf(screen), {});
    term.feed(bytes);
    EXPECT_TRUE(term.shows(FrameOf(screen)));
    EXPECT_EQ(bytes, "\x1b[23;80H\x1b[K");
  }
}

// What each profile sends for a change of the cursor's shape, and what gives its terminal back.
TEST(Renderer, EachProfileHasItsCursorShapeAndGiveBack) {
  const struct {
    Profile profile;
    std::string_view block, underline, giveBack;
  } cases[] = {
      {Profile::Modern, "\x1b[2 q", "\x1b[4 q",
       "\x1b"
       "7\x1b[r\x1b"
       "8\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h"},
      {Profile::LinuxConsole, "\x1b[2 q\x1b[?6c", "\x1b[4 q\x1b[?2c",
       "\x1b"
       "7\x1b[r\x1b"
       "8\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h\x1b[?0c"},
      {Profile::Bbs, "", "", "\x1b[0m\x1b[?25h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.profile));
    const RenderOptions options{true, ColourMode::Ansi16, c.profile};
    Renderer renderer(options);
    TextScreen screen;
    screen.setCursor({5, 10});
    screen.showCursor(CursorShape::Underline);
    renderer.repaint(FrameOf(screen));
    screen.showCursor(CursorShape::Block);
    EXPECT_EQ(Update(renderer, FrameOf(screen), {}), c.block);
    screen.showCursor(CursorShape::Underline);
    EXPECT_EQ(Update(renderer, FrameOf(screen), {}), c.underline);
    EXPECT_EQ(GiveBack(options), c.giveBack);
  }
}

}  // namespace

}  // namespace zarn
