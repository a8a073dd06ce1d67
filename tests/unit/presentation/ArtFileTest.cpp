#include "presentation/ArtFile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/ConsoleDevice.h"

namespace zarn {

using namespace std::string_literals;

namespace {

// What an ANSI editor appends: the end-of-file mark, the comment block when there are
// comments, and the 128-byte SAUCE record that counts them.
std::string EditorTrailer(int comments, bool endOfFile = true) {
  std::string trailer = endOfFile ? "\x1a" : "";
  if (comments > 0) {
    trailer += "COMNT";
    for (int i = 0; i < comments; ++i) trailer += std::string(64, 'c');
  }
  std::string record = "SAUCE00" + std::string(121, ' ');
  record[104] = static_cast<char>(comments);
  return trailer + record;
}

const std::string kDrawing = "\x1b[5C\xdb\xdb\r\n\x1b[0;1;31m\xdc\r\n";
const std::vector<std::string> kDrawn = {"\x1b[5C\xdb\xdb", "\x1b[0;1;31m\xdc", ""};

struct Case {
  const char* name;
  std::string file;
  std::vector<std::string> lines;  // with 3 rows asked for
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

const Case kCases[] = {
    {"lines split at CR LF", kDrawing, kDrawn},
    {"end-of-file mark", kDrawing + "\x1a", kDrawn},
    {"SAUCE record", kDrawing + EditorTrailer(0), kDrawn},
    {"SAUCE record with comments", kDrawing + EditorTrailer(3), kDrawn},
    {"SAUCE record without end-of-file mark", kDrawing + EditorTrailer(2, false), kDrawn},
    {"comment count larger than the file",
     "ab\r\n" + EditorTrailer(0, false).replace(104, 1, "\xff"),
     {"ab", "", ""}},
    {"last line without CR LF", "ab\r\ncd", {"ab", "cd", ""}},
    {"extra lines are dropped", "a\r\nb\r\nc\r\nd\r\n", {"a", "b", "c"}},
    {"empty lines are kept", "\r\n\r\nx\r\n", {"", "", "x"}},
    {"bytes after the end-of-file mark",
     "a\r\n\x1a"
     "b\r\n",
     {"a", "", ""}},
    {"no file", "", {"", "", ""}},
    {"short file that mentions SAUCE", "SAUCE\r\n", {"SAUCE", "", ""}},
};

class ArtLinesTest : public testing::TestWithParam<Case> {};

TEST_P(ArtLinesTest, GivesOneLinePerRow) {
  const Case& c = GetParam();
  std::vector<std::string> lines;
  for (const std::string_view line : ArtLines(c.file, 3)) lines.emplace_back(line);
  EXPECT_EQ(lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(Files, ArtLinesTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char ch : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

// Each drawing keeps to its box: its rows, its columns, its glyphs and colours, a two-letter
// artist's mark, and only the cursor moves and renditions of the console's own list, so
// nothing it holds can push the lines after it out of place.
struct Drawing {
  const char* file;
  int rows;
  int firstCol;
  int lastCol;
  std::string glyphs;
  std::set<std::uint8_t> attrs;  // of every cell drawn with a glyph other than a space
  Position mark;                 // the mark's first letter; the second follows it
  std::uint8_t markAttr;
};

void PrintTo(const Drawing& d, std::ostream* os) {
  *os << d.file;
}

const Drawing kDrawings[] = {
    {"TitleArt.ans",
     10,
     20,
     59,
     " \xdb\xdc\xdf\xdd\xde\xb0\xb1\xb2",
     {0x0C, 0x7C, 0x6C, 0x5C, 0x06, 0x66, 0x0F},
     {10, 20},
     0x06},
    {"ClosingLogo.ans", 5, 1, 79, " ._/\\", {0x0F}, {5, 1}, 0x07},
};

const std::set<std::string> kRenditions = {"0",         "0;1",       "0;1;30",    "0;1;31",
                                           "0;1;31;43", "0;1;31;45", "0;1;31;47", "0;33",
                                           "0;33;43",   "40",        "37",        "30"};

void ExpectKnownSequences(std::string_view line, int row) {
  for (std::size_t at = line.find('\x1b'); at != std::string_view::npos;
       at = line.find('\x1b', at + 1)) {
    ASSERT_EQ(line.substr(at + 1, 1), "[") << "row " << row;
    const std::size_t final = line.find_first_not_of("0123456789;", at + 2);
    ASSERT_NE(final, std::string_view::npos) << "row " << row;
    const std::string params(line.substr(at + 2, final - at - 2));
    if (line[final] == 'C') {
      const int n = params.empty() ? 1 : std::stoi(params);
      EXPECT_TRUE(n >= 1 && n <= 62) << "row " << row << ": ESC[" << params << "C";
    } else {
      EXPECT_EQ(line[final], 'm') << "row " << row;
      EXPECT_TRUE(kRenditions.contains(params)) << "row " << row << ": ESC[" << params << "m";
    }
  }
}

class DrawingTest : public testing::TestWithParam<Drawing> {};

TEST_P(DrawingTest, StaysInItsBox) {
  const Drawing& d = GetParam();
  const std::vector<std::string_view> lines = ArtLines(EmbeddedArt(d.file), d.rows);
  TextScreen screen;
  // A marker in every cell shows each cell a line writes, spaces included.
  const Cell marker{0x01, 0x5A};
  for (int r = 1; r <= TextScreen::kRows; ++r)
    for (int c = 1; c <= TextScreen::kCols; ++c) screen.put(r, c, marker.glyph, marker.attr);
  ConsoleDevice console(screen);

  for (int row = 1; row <= d.rows; ++row) {
    const std::string_view line = lines[static_cast<std::size_t>(row) - 1];
    ExpectKnownSequences(line, row);
    const TextScreen::Cells before = screen.cells();
    console.feed(line);
    EXPECT_EQ(screen.cursor().row, row) << "row " << row << " wraps";
    int drawn = 0;
    for (int r = 1; r <= TextScreen::kRows; ++r)
      for (int c = 1; c <= TextScreen::kCols; ++c) {
        const Cell& cell = screen.cell(r, c);
        if (cell == before[r - 1][c - 1]) continue;
        ++drawn;
        EXPECT_TRUE(r == row && c >= d.firstCol && c <= d.lastCol)
            << "row " << row << " writes row " << r << ", column " << c;
        if (r == d.mark.row && (c == d.mark.col || c == d.mark.col + 1)) continue;
        EXPECT_NE(d.glyphs.find(static_cast<char>(cell.glyph)), std::string::npos)
            << "row " << r << ", column " << c << ": glyph " << int{cell.glyph};
        if (cell.glyph != ' ') {
          EXPECT_TRUE(d.attrs.contains(cell.attr))
              << "row " << r << ", column " << c << ": attribute " << int{cell.attr};
        }
      }
    EXPECT_GT(drawn, 0) << "row " << row << " draws nothing";
    if (row == d.mark.row)
      for (const int c : {d.mark.col, d.mark.col + 1}) {
        EXPECT_TRUE(std::isalpha(screen.cell(row, c).glyph)) << "mark at column " << c;
        EXPECT_EQ(screen.cell(row, c).attr, d.markAttr) << "mark at column " << c;
      }
    console.feed("\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Drawings, DrawingTest, testing::ValuesIn(kDrawings),
                         [](const testing::TestParamInfo<Drawing>& info) {
                           const std::string file = info.param.file;
                           return file.substr(0, file.find('.'));
                         });

}  // namespace

}  // namespace zarn
