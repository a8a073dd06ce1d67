#include "core/ConsoleDevice.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <random>
#include <string>

namespace zarn {

using namespace std::string_literals;

namespace {

#define ESC "\x1b"

std::string Repeat(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

std::string RowText(const TextScreen& s, int row) {
  std::string text;
  for (int c = 1; c <= TextScreen::kCols; ++c)
    text.push_back(static_cast<char>(s.cell(row, c).glyph));
  return text;
}

int DrawnCells(const TextScreen& s) {
  int n = 0;
  for (const auto& row : s.cells())
    for (const Cell& cell : row) n += cell != Cell{};
  return n;
}

struct MoveCase {
  const char* name;
  Position start;
  std::string bytes;
  Position cursor;
  int drawn;  // cells that hold something other than a light grey blank afterwards
};

const MoveCase kMoves[] = {
    // Lines and the eager wrap.
    {"80 chars, CR LF: one empty row between", {1, 1}, Repeat('x', 80) + "\r\n", {3, 1}, 80},
    {"80 chars, CUF 20: next row", {1, 1}, Repeat('x', 80) + ESC "[20C", {2, 21}, 80},
    {"79 chars stay on the row", {1, 1}, Repeat('x', 79), {1, 80}, 79},
    {"CR", {5, 50}, "\r", {5, 1}, 0},
    {"LF keeps the column", {5, 50}, "\n", {6, 50}, 0},
    {"control bytes are glyphs", {5, 1}, "\x01\x08\x09\x1a\x7f"s + "\0"s, {5, 7}, 6},
    {"BEL draws nothing", {5, 5}, "\a", {5, 5}, 0},
    // The moves and where they stop.
    {"CUF 62", {1, 1}, ESC "[62C", {1, 63}, 0},
    {"CUF without a parameter", {1, 1}, ESC "[C", {1, 2}, 0},
    {"CUF 0 is CUF 1", {1, 1}, ESC "[0C", {1, 2}, 0},
    {"CUF stops at column 80", {5, 70}, ESC "[20C", {5, 80}, 0},
    {"CUB 43", {5, 50}, ESC "[43D", {5, 7}, 0},
    {"CUB stops at column 1", {5, 10}, ESC "[43D", {5, 1}, 0},
    {"CUU", {5, 50}, ESC "[A", {4, 50}, 0},
    {"CUU stops at row 1", {1, 50}, ESC "[A", {1, 50}, 0},
    {"SCP moves nothing", {7, 9}, ESC "[s", {7, 9}, 0},
    // Hostile parameters.
    {"huge CUF", {1, 1}, ESC "[99999999999999999999C", {1, 80}, 0},
    {"huge CUB", {1, 80}, ESC "[99999999999999999999D", {1, 1}, 0},
    {"huge CUU", {25, 1}, ESC "[99999999999999999999A", {1, 1}, 0},
    {"empty first parameter", {1, 1}, ESC "[;5C", {1, 2}, 0},
    {"empty last parameter", {1, 1}, ESC "[5;C", {1, 6}, 0},
    {"many parameters", {1, 1}, ESC "[3" + Repeat(';', 100) + "C", {1, 4}, 0},
    // Sequences we do not know: consumed whole.
    {"cursor down", {5, 5}, ESC "[3B", {5, 5}, 0},
    {"absolute position", {5, 5}, ESC "[10;10H" ESC "[H" ESC "[f", {5, 5}, 0},
    {"erasing", {5, 5}, ESC "[2J" ESC "[K" ESC "[1K", {5, 5}, 0},
    {"restore position", {5, 5}, ESC "[s" ESC "[C" ESC "[u", {5, 6}, 0},
    {"private and intermediate bytes",
     {5, 5},
     ESC "[?25l" ESC "[=3h" ESC "[4 q" ESC "[>5C",
     {5, 5},
     0},
    {"every other final",
     {5, 5},
     ESC "[1@" ESC "[1`" ESC "[1~" ESC "[1E" ESC "[1G" ESC "[1z",
     {5, 5},
     0},
    // ESC without "[".
    {"two-byte escape", {5, 5}, ESC "7" ESC "c" ESC "M", {5, 5}, 0},
    {"escape with an intermediate", {5, 5}, ESC "(B" ESC "#8", {5, 5}, 0},
    {"ESC ESC [", {5, 5}, ESC ESC "[5C", {5, 10}, 0},
    {"ESC then CR", {5, 5}, ESC "\r", {5, 1}, 0},
    {"ESC then a graphic byte", {5, 5}, ESC "\xdb", {5, 6}, 1},
    // Cut-off sequences give back what follows them.
    {"CR inside a sequence", {5, 5}, ESC "[12\rx", {5, 2}, 1},
    {"ESC inside a sequence", {5, 5}, ESC "[12" ESC "[3C", {5, 8}, 0},
    {"graphic byte inside a sequence",
     {5, 5},
     ESC "[5\xdb"
         "C",
     {5, 7},
     2},
};

void PrintTo(const MoveCase& c, std::ostream* os) {
  *os << c.name;
}

class ConsoleMoves : public testing::TestWithParam<MoveCase> {};

TEST_P(ConsoleMoves, CursorAndCells) {
  const MoveCase& c = GetParam();
  TextScreen screen;
  ConsoleDevice console(screen);
  screen.setCursor(c.start);
  console.feed(c.bytes);
  EXPECT_EQ(screen.cursor(), c.cursor);
  EXPECT_EQ(DrawnCells(screen), c.drawn);
}

INSTANTIATE_TEST_SUITE_P(Table, ConsoleMoves, testing::ValuesIn(kMoves), [](const auto& info) {
  std::string name;
  for (const char ch : std::string(info.param.name))
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

struct RenditionCase {
  std::string bytes;
  std::uint8_t attr;
};

const RenditionCase kRenditions[] = {
    {ESC "[0m", 0x07},
    {ESC "[0;1m", 0x0F},
    {ESC "[0;1;30m", 0x08},
    {ESC "[0;1;31m", 0x0C},
    {ESC "[0;1;31;43m", 0x6C},
    {ESC "[0;1;31;45m", 0x5C},
    {ESC "[0;1;31;47m", 0x7C},
    {ESC "[0;33m", 0x06},
    {ESC "[0;33;43m", 0x66},
    {ESC "[0;1;31;47m" ESC "[40m", 0x0C},
    {ESC "[0;1;30m" ESC "[37m", 0x0F},
    {ESC "[0;1;30m" ESC "[37m" ESC "[30m", 0x08},
    // The rest of the ANSI order, mapped to the adapter's.
    {ESC "[32m", 0x02},
    {ESC "[34m", 0x01},
    {ESC "[35m", 0x05},
    {ESC "[36m", 0x03},
    {ESC "[44m", 0x17},
    {ESC "[46m", 0x37},
    // Left to right; an empty parameter is 0; renditions we do not know change nothing.
    {ESC "[1;31;0m", 0x07},
    {ESC "[1;31m" ESC "[m", 0x07},
    {ESC "[1;31m" ESC "[;44m", 0x17},
    {ESC "[1;31m" ESC "[5;7;39;49;90;107;38;2m", 0x0C},
    {ESC "[1;31m" ESC "[99999999999m", 0x0C},
};

void PrintTo(const RenditionCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.bytes);
}

class ConsoleRenditions : public testing::TestWithParam<RenditionCase> {};

TEST_P(ConsoleRenditions, GlyphsTakeTheAttribute) {
  TextScreen screen;
  ConsoleDevice console(screen);
  console.feed(GetParam().bytes);
  console.feed("x");
  EXPECT_EQ(console.attribute(), GetParam().attr);
  EXPECT_EQ(screen.cell(1, 1), (Cell{'x', GetParam().attr}));
}

INSTANTIATE_TEST_SUITE_P(Table, ConsoleRenditions, testing::ValuesIn(kRenditions));

TEST(ConsoleDevice, ScrollsTheWholeScreenAtRow25) {
  TextScreen screen;
  ConsoleDevice console(screen);
  screen.put(1, 1, 'T', 0x07);
  screen.setCursor({25, 1});
  console.feed(ESC "[44mlast\r\n");
  EXPECT_EQ(screen.takeScrolls(), (std::vector<ScrollEvent>{{1, 25}}));
  EXPECT_EQ(RowText(screen, 24).substr(0, 4), "last");
  EXPECT_EQ(screen.cell(1, 1), Cell{}) << "the top row is lost";
  EXPECT_EQ(screen.cell(25, 40), (Cell{' ', 0x17})) << "the new row is blank in the attribute";
  EXPECT_EQ(screen.cursor(), (Position{25, 1}));

  // Up from the new row lands on the line just written.
  console.feed(ESC "[AL");
  EXPECT_EQ(RowText(screen, 24).substr(0, 4), "Last");
}

TEST(ConsoleDevice, EagerWrapOnRow25Scrolls) {
  TextScreen screen;
  ConsoleDevice console(screen);
  screen.setCursor({25, 1});
  console.feed(Repeat('x', 80));
  EXPECT_EQ(screen.takeScrolls().size(), 1u);
  EXPECT_EQ(RowText(screen, 24), Repeat('x', 80));
  EXPECT_EQ(screen.cursor(), (Position{25, 1}));
}

TEST(ConsoleDevice, SavePositionKeepsScreenAndCursor) {
  TextScreen screen;
  ConsoleDevice console(screen);
  screen.setCursor({7, 9});
  console.feed(ESC "[s" ESC "[s" ESC "[C");
  EXPECT_EQ(console.savedCursor(), (Position{7, 9}));
  EXPECT_EQ(DrawnCells(screen), 0);
}

TEST(ConsoleDevice, AttributeOutlivesAClear) {
  TextScreen screen;
  ConsoleDevice console(screen);
  console.feed(ESC "[0;1;31m");
  screen.blank(1, 1, 25, 80, 0x07);
  screen.setCursor({1, 1});
  console.feed("x");
  EXPECT_EQ(screen.cell(1, 1), (Cell{'x', 0x0C}));
}

// Random bytes rich in sequence syntax, fed whole and in random pieces: the pieces give the
// same screen, and the cursor never leaves it.
TEST(ConsoleDevice, RandomInputInPiecesEqualsWhole) {
  const std::string alphabet = "\x1b\x1b\x1b[[[;;0123456789ACDmsBHJ?( \r\n\a\xdbx"s + "\0"s;
  std::mt19937 random(20240601);
  for (int round = 0; round < 50; ++round) {
    std::string bytes;
    for (int i = 0; i < 2000; ++i)
      bytes.push_back(i % 7 == 0 ? static_cast<char>(random() & 0xFF)
                                 : alphabet[random() % alphabet.size()]);
    TextScreen whole;
    ConsoleDevice wholeConsole(whole);
    wholeConsole.feed(bytes);

    TextScreen pieces;
    ConsoleDevice piecesConsole(pieces);
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t n = std::min<std::size_t>(1 + random() % 5, bytes.size() - at);
      piecesConsole.feed(std::string_view(bytes).substr(at, n));
      at += n;
      const Position p = pieces.cursor();
      ASSERT_TRUE(p.row >= 1 && p.row <= 25 && p.col >= 1 && p.col <= 80);
    }
    ASSERT_EQ(pieces.cells(), whole.cells()) << "round " << round;
    ASSERT_EQ(pieces.cursor(), whole.cursor()) << "round " << round;
    ASSERT_EQ(piecesConsole.attribute(), wholeConsole.attribute()) << "round " << round;
  }
}

}  // namespace

}  // namespace zarn
