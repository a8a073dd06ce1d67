#include "services/ScreenWriter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>

#include "core/ConsoleDevice.h"
#include "services/RunTimeError.h"
#include "tests/support/ErrorNumbers.h"
#include "tests/support/MemoryHost.h"

namespace zarn {

using namespace std::string_literals;

namespace {

std::string Repeat(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

// A bare screen with a writer whose cursor starts at `start`.
struct Writer {
  explicit Writer(Position start = {1, 1}, bool outputIsConsole = true)
      : writer((screen.setCursor(start), screen), host, outputIsConsole) {}

  std::string row(int r) const {
    std::string text;
    for (int c = 1; c <= TextScreen::kCols; ++c)
      text.push_back(static_cast<char>(screen.cell(r, c).glyph));
    return text;
  }
  bool blank(int top, int bottom) const {
    for (int r = top; r <= bottom; ++r)
      for (int c = 1; c <= TextScreen::kCols; ++c)
        if (screen.cell(r, c) != Cell{}) return false;
    return true;
  }
  void expectScreenCursorFollows() const {
    const WriterPosition p = writer.position();
    EXPECT_EQ(screen.cursor(), (Position{p.row, std::min(p.col, TextScreen::kCols)}));
  }

  TextScreen screen;
  MemoryHost host;
  ScreenWriter writer;
};

struct TextCase {
  const char* name;
  WriterPosition start;
  std::string bytes;
  WriterPosition end;
  int bells = 0;
};

const TextCase kTexts[] = {
    {"80 glyphs leave the wrap pending", {1, 1}, Repeat('x', 80), {1, 81}},
    {"80 glyphs and a line break use one row", {1, 1}, Repeat('x', 80) + "\n", {2, 1}},
    {"the 81st glyph wraps", {1, 1}, Repeat('x', 81), {2, 2}},
    {"CR is a line break", {5, 40}, "\r", {6, 1}},
    {"BEL", {5, 40}, "\a", {5, 40}, 1},
    {"TAB from column 1", {5, 1}, "\t", {5, 9}},
    {"TAB from a tab stop", {5, 9}, "\t", {5, 17}},
    {"TAB at column 80", {5, 80}, "\t", {5, 81}},
    {"TAB with the wrap pending", {5, 81}, "\t", {6, 9}},
    {"0x0B homes", {5, 40}, "\x0b", {1, 1}},
    {"0x1C right", {5, 40}, "\x1c", {5, 41}},
    {"0x1C wraps", {5, 80}, "\x1c", {6, 1}},
    {"0x1C stays on row 24", {24, 80}, "\x1c", {24, 80}},
    {"0x1C stays on row 25", {25, 80}, "\x1c", {25, 80}},
    {"0x1D left", {5, 40}, "\x1d", {5, 39}},
    {"0x1D from the pending wrap", {5, 81}, "\x1d", {5, 80}},
    {"0x1D wraps back", {5, 1}, "\x1d", {4, 80}},
    {"0x1D stays on row 1", {1, 1}, "\x1d", {1, 1}},
    {"0x1D stays on row 25", {25, 1}, "\x1d", {25, 1}},
    {"0x1E up", {5, 40}, "\x1e", {4, 40}},
    {"0x1E stays on row 1", {1, 40}, "\x1e", {1, 40}},
    {"0x1E stays on row 25", {25, 40}, "\x1e", {25, 40}},
    {"0x1F down", {5, 40}, "\x1f", {6, 40}},
    {"0x1F stays on row 24", {24, 40}, "\x1f", {24, 40}},
    {"0x1F stays on row 25", {25, 40}, "\x1f", {25, 40}},
    {"other control bytes are glyphs", {5, 1}, "\x01\x08\x1a\x1b\x7f"s + "\0"s, {5, 7}},
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class WriterText : public testing::TestWithParam<TextCase> {};

TEST_P(WriterText, MovesTheCursor) {
  const TextCase& c = GetParam();
  Writer w;
  w.writer.setPosition(c.start);
  w.writer.writeText(c.bytes);
  EXPECT_EQ(w.writer.position(), c.end);
  EXPECT_EQ(w.host.bells, c.bells);
  w.expectScreenCursorFollows();
  EXPECT_TRUE(w.host.standardOutput.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, WriterText, testing::ValuesIn(kTexts), [](const auto& info) {
  std::string name;
  for (const char ch : std::string(info.param.name))
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

TEST(ScreenWriter, WritesGlyphsInLightGreyWhateverTheConsoleSelected) {
  Writer w;
  ConsoleDevice console(w.screen);
  console.feed("\x1b[0;1;31;44m");
  w.writer.writeText("\x1b[31mA");
  EXPECT_EQ(w.row(1).substr(0, 6), "\x1b[31mA");
  for (int c = 1; c <= 6; ++c) EXPECT_EQ(w.screen.cell(1, c).attr, ScreenWriter::kAttribute);
  // Console output continues where the writer stopped, in the console's colour.
  console.feed("z");
  EXPECT_EQ(w.screen.cell(1, 7), (Cell{'z', 0x1C}));
}

TEST(ScreenWriter, ConsoleOutputDoesNotMoveTheWriter) {
  Writer w;
  w.writer.writeText("ab");
  ConsoleDevice console(w.screen);
  console.feed("\r\nconsole");
  w.writer.writeText("c");
  EXPECT_EQ(w.row(1).substr(0, 3), "abc");
}

TEST(ScreenWriter, LineBreakOnRow24ScrollsTheWindowOnly) {
  Writer w;
  ConsoleDevice console(w.screen);
  console.feed("\x1b[31mdrawn\r\n");
  w.screen.put(25, 1, 'K', 0x4F);
  w.writer.locate(24, 1);
  w.writer.writeText("last");
  w.writer.newLine();
  EXPECT_EQ(w.screen.takeScrolls(), (std::vector<ScrollEvent>{{1, 24}}));
  EXPECT_EQ(w.screen.cell(1, 1).glyph, ' ') << "the console's row 1 scrolled away";
  EXPECT_EQ(w.row(23).substr(0, 4), "last");
  EXPECT_TRUE(w.blank(24, 24));
  EXPECT_EQ(w.screen.cell(25, 1), (Cell{'K', 0x4F})) << "row 25 is never scrolled";
  EXPECT_EQ(w.writer.position(), (WriterPosition{24, 1}));
  w.expectScreenCursorFollows();
}

TEST(ScreenWriter, ConsoleTextScrollsWithTheWindow) {
  Writer w;
  ConsoleDevice console(w.screen);
  w.screen.setCursor({10, 1});
  console.feed("\x1b[33mdrawn");
  w.writer.locate(24, 1);
  w.writer.printLine("");
  EXPECT_EQ(w.row(9).substr(0, 5), "drawn");
  EXPECT_EQ(w.screen.cell(9, 1).attr, 0x06);
}

TEST(ScreenWriter, LineBreakOnRow25GoesToRow24AndScrolls) {
  Writer w;
  w.writer.locate(25, 10);
  w.writer.writeText("x");
  w.writer.newLine();
  EXPECT_EQ(w.writer.position(), (WriterPosition{24, 1}));
  EXPECT_EQ(w.screen.takeScrolls(), (std::vector<ScrollEvent>{{1, 24}}));
  EXPECT_EQ(w.screen.cell(25, 10).glyph, 'x');
}

TEST(ScreenWriter, GlyphPastRow25WrapsIntoTheWindow) {
  Writer w;
  w.writer.locate(25, 80);
  w.writer.writeText("ab");
  EXPECT_EQ(w.screen.cell(25, 80).glyph, 'a');
  EXPECT_EQ(w.screen.cell(24, 1).glyph, 'b');
  EXPECT_EQ(w.writer.position(), (WriterPosition{24, 2}));
}

TEST(ScreenWriter, FormFeedBlanksTheWindowOnly) {
  Writer w;
  w.writer.writeText("text");
  w.screen.put(25, 1, 'K', 0x07);
  w.writer.writeText("\x0c");
  EXPECT_TRUE(w.blank(1, 24));
  EXPECT_EQ(w.screen.cell(25, 1).glyph, 'K');
}

TEST(ScreenWriter, StepBack) {
  const struct {
    WriterPosition from, to;
  } cases[] = {{{5, 10}, {5, 9}}, {{5, 81}, {5, 80}}, {{5, 1}, {4, 80}}, {{1, 1}, {1, 1}}};
  for (const auto& c : cases) {
    Writer w;
    w.writer.setPosition(c.from);
    w.writer.stepBack();
    EXPECT_EQ(w.writer.position(), c.to) << c.from.row << "," << c.from.col;
  }
}

TEST(ScreenWriter, ClearScreen) {
  const std::string keyLine =
      "1       2       3       4       5       6       7       8       9       10      ";
  for (const bool keyNumbers : {false, true}) {
    Writer w({12, 30});
    ConsoleDevice console(w.screen);
    console.feed("\x1b[1;31;44mcolour everywhere");
    w.screen.setCursor({25, 1});
    console.feed("row 25");
    if (keyNumbers) w.writer.toggleKeyNumbers();
    w.writer.clearScreen();
    EXPECT_TRUE(w.blank(1, 24));
    EXPECT_EQ(w.row(25), keyNumbers ? keyLine : Repeat(' ', 80));
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(w.screen.cell(25, c).attr, ScreenWriter::kAttribute);
    EXPECT_EQ(w.writer.position(), (WriterPosition{1, 1}));
    EXPECT_EQ(w.screen.cursor(), (Position{1, 1}));
  }
}

TEST(ScreenWriter, LocateLimits) {
  const struct {
    bool keyNumbers;
    int row, col;
    bool accepted;
  } cases[] = {
      {false, 17, 1, true},   {false, 1, 80, true},   {false, 25, 1, true},  {true, 24, 80, true},
      {true, 25, 1, false},   {false, 0, 1, false},   {false, 26, 1, false}, {false, 17, 0, false},
      {false, 17, 81, false}, {false, -1, -1, false},
  };
  for (const auto& c : cases) {
    Writer w;
    w.writer.setPosition({3, 4});
    if (c.keyNumbers) w.writer.toggleKeyNumbers();
    const WriterPosition expected =
        c.accepted ? WriterPosition{c.row, c.col} : WriterPosition{3, 4};
    try {
      w.writer.locate(c.row, c.col);
      EXPECT_TRUE(c.accepted) << c.row << "," << c.col;
    } catch (const RunTimeError& e) {
      EXPECT_FALSE(c.accepted) << c.row << "," << c.col;
      EXPECT_EQ(e.number, ErrorNumber::IllegalFunctionCall);
    }
    EXPECT_EQ(w.writer.position(), expected) << c.row << "," << c.col;
    w.expectScreenCursorFollows();
  }
}

TEST(ScreenWriter, PrintLineFitRule) {
  const struct {
    WriterPosition start;
    int length;
    WriterPosition firstByte;
  } cases[] = {
      {{5, 70}, 11, {5, 70}},   // fits exactly
      {{5, 70}, 12, {6, 1}},    // one too long: a line break first
      {{5, 1}, 100, {5, 1}},    // from column 1 no line break, the text wraps instead
      {{24, 70}, 12, {23, 1}},  // both line breaks scroll
  };
  for (const auto& c : cases) {
    Writer w;
    w.writer.setPosition(c.start);
    std::string text = Repeat('x', c.length);
    text[0] = '#';
    w.writer.printLine(text);
    EXPECT_EQ(w.screen.cell(c.firstByte.row, c.firstByte.col).glyph, '#')
        << c.start.col << " + " << c.length;
  }
}

TEST(ScreenWriter, EmptyPrintLineIsALineBreak) {
  Writer w;
  w.writer.setPosition({5, 30});
  w.writer.printLine("");
  EXPECT_EQ(w.writer.position(), (WriterPosition{6, 1}));
  EXPECT_TRUE(w.blank(1, 25));
}

// The cursor taken from row 25 owes the window one scroll.
TEST(ScreenWriter, StartOnRow25) {
  const struct {
    const char* name;
    std::function<void(ScreenWriter&)> first;
    std::size_t scrolls;
    WriterPosition end;
  } cases[] = {
      {"glyph", [](ScreenWriter& w) { w.writeGlyph('g'); }, 1, {24, 8}},
      {"line break", [](ScreenWriter& w) { w.newLine(); }, 1, {24, 1}},
      {"clear", [](ScreenWriter& w) { w.clearScreen(); }, 0, {1, 1}},
      {"locate", [](ScreenWriter& w) { w.locate(3, 3); }, 0, {3, 3}},
  };
  for (const auto& c : cases) {
    Writer w({25, 7});
    EXPECT_EQ(w.writer.position(), (WriterPosition{24, 7})) << c.name;
    w.screen.put(24, 1, 'P', 0x07);
    c.first(w.writer);
    EXPECT_EQ(w.screen.takeScrolls().size(), c.scrolls) << c.name;
    EXPECT_EQ(w.writer.position(), c.end) << c.name;
    w.writer.writeGlyph('h');
    EXPECT_TRUE(w.screen.takeScrolls().empty()) << c.name << ": the scroll is owed once";
  }
}

TEST(ScreenWriter, EndInputLineOnTheConsole) {
  Writer w;
  w.writer.writeText("typed");
  w.writer.endInputLine("typed");
  EXPECT_EQ(w.writer.position(), (WriterPosition{2, 1}));
  EXPECT_TRUE(w.host.standardOutput.empty());
}

TEST(ScreenWriter, RedirectedOutput) {
  const struct {
    const char* name;
    std::function<void(ScreenWriter&)> run;
    std::string out;
  } cases[] = {
      {"bytes unchanged, CR and LF as CR LF",
       [](ScreenWriter& w) { w.writeText("a\rb\nc\x1b[1m\t\a\x0c\x1f"); },
       "a\r\nb\r\nc\x1b[1m\t\a\x0c\x1f"},
      {"print line", [](ScreenWriter& w) { w.printLine("abc"); }, "abc\r\n"},
      {"line break", [](ScreenWriter& w) { w.newLine(); }, "\r\n"},
      {"fit counted on the output",
       [](ScreenWriter& w) {
         w.writeText(Repeat('x', 69));
         w.printLine(Repeat('y', 11));
         w.writeText("z");
         w.printLine(Repeat('y', 80));
       },
       Repeat('x', 69) + Repeat('y', 11) + "\r\nz\r\n" + Repeat('y', 80) + "\r\n"},
      {"TAB advances to the next stop",
       [](ScreenWriter& w) {
         w.writeText("ab\t");
         w.printLine(Repeat('y', 72));
         w.writeText("\t");
         w.printLine(Repeat('y', 73));
       },
       "ab\t" + Repeat('y', 72) + "\r\n\t\r\n" + Repeat('y', 73) + "\r\n"},
      {"the finished line", [](ScreenWriter& w) { w.endInputLine("typed"); }, "typed\r\n"},
      {"the echo stays on the screen",
       [](ScreenWriter& w) {
         w.writeGlyph('e');
         w.stepBack();
       },
       ""},
  };
  for (const auto& c : cases) {
    Writer w({5, 1}, false);
    c.run(w.writer);
    EXPECT_EQ(w.host.standardOutput, c.out) << c.name;
    EXPECT_EQ(w.host.bells, 0) << c.name;
  }
}

TEST(ScreenWriter, RedirectedTextLeavesTheScreenAlone) {
  Writer w({5, 1}, false);
  w.writer.printLine("text");
  EXPECT_TRUE(w.blank(1, 25));
  EXPECT_EQ(w.writer.position(), (WriterPosition{5, 1}));
  // The echo and its line break stay on the screen.
  w.writer.writeGlyph('e');
  w.writer.endInputLine("e");
  EXPECT_EQ(w.screen.cell(5, 1).glyph, 'e');
  EXPECT_EQ(w.writer.position(), (WriterPosition{6, 1}));
}

}  // namespace

}  // namespace zarn
