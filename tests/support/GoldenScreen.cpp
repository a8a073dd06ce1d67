#include "tests/support/GoldenScreen.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "core/Cp437.h"
#include "core/Renderer.h"
#include "core/TextScreen.h"
#include "core/Utf8.h"

namespace zarn {

namespace {

constexpr int kRows = GoldenScreen::kRows;
constexpr int kCols = GoldenScreen::kCols;
using Place = GoldenScreen::Place;

constexpr std::string_view kHexDigits = "0123456789ABCDEF";
// The letters of the attributes the drawings use most, the same in every file: light grey on
// black (most cells) stands out least; dark grey, light red, bright white, brown.
constexpr std::pair<char, std::uint8_t> kUsualLetters[] = {
    {'.', 0x07}, {'g', 0x08}, {'r', 0x0C}, {'w', 0x0F}, {'b', 0x06}};
constexpr std::uint8_t kPlainAttribute = 0x07;
// Letters for any other attribute, in order of first use.
constexpr std::string_view kLetters = "acdefhijklmnopqstuvxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// A cell whose colours are no attribute's.
constexpr char kUnknownLetter = '?';

std::vector<char32_t> CodePoints(std::string_view utf8) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8::Step step = Utf8::Decode(utf8.substr(i));
    if (step.kind != Utf8::Step::Kind::Char) throw std::runtime_error("not UTF-8");
    out.push_back(step.codePoint);
    i += step.length;
  }
  return out;
}

std::string Hex(std::uint8_t byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

// Attribute letters, in the order they were given.
class Legend {
 public:
  explicit Legend(std::vector<std::pair<char, std::uint8_t>> entries = {})
      : entries_(std::move(entries)) {}

  std::optional<std::uint8_t> attributeOf(char letter) const {
    for (const auto& [l, attr] : entries_)
      if (l == letter) return attr;
    return std::nullopt;
  }
  // The attribute's letter, a new one the first time it is asked for.
  char letterOf(std::uint8_t attr) {
    for (const auto& [l, a] : entries_)
      if (a == attr) return l;
    const auto usual = std::find_if(std::begin(kUsualLetters), std::end(kUsualLetters),
                                    [&](const auto& u) { return u.second == attr; });
    char letter = usual != std::end(kUsualLetters) ? usual->first : '\0';
    if (letter == '\0' || attributeOf(letter)) {
      const auto free =
          std::find_if(kLetters.begin(), kLetters.end(), [&](char l) { return !attributeOf(l); });
      if (free == kLetters.end()) throw std::runtime_error("too many attributes for one screen");
      letter = *free;
    }
    entries_.emplace_back(letter, attr);
    return letter;
  }
  const std::vector<std::pair<char, std::uint8_t>>& entries() const { return entries_; }
  std::string describe(std::size_t from = 0) const {
    std::string out;
    for (std::size_t i = from; i < entries_.size(); ++i) {
      if (!out.empty()) out += ' ';
      out += entries_[i].first;
      out += '=';
      out += Hex(entries_[i].second);
    }
    return out;
  }

 private:
  std::vector<std::pair<char, std::uint8_t>> entries_;
};

// A cell as a screen or a terminal shows it.
struct Seen {
  std::string glyph;                 // UTF-8
  std::optional<std::uint8_t> attr;  // none: colours that are no attribute's
  std::uint8_t shownBits = 0xFF;     // the bits of the attribute the cell shows
};

struct SeenScreen {
  std::array<std::array<Seen, kCols>, kRows> cells;
  Place cursor;
  bool cursorVisible = false;
  bool placeShownOnlyWhenVisible = false;  // a terminal's hidden cursor stands anywhere
  std::string colours;                     // how the colours were read, for the report
};

std::string RowLabel(int row) {
  char label[8];
  std::snprintf(label, sizeof label, "%2d |", row);
  return label;
}

std::string CursorText(Place p, bool visible) {
  return std::to_string(p.row) + "," + std::to_string(p.col) + (visible ? " shown" : " hidden");
}

std::string HexText(const std::vector<Place>& cells) {
  std::string out;
  for (std::size_t i = 0; i < cells.size();) {
    std::size_t j = i;
    while (j + 1 < cells.size() && cells[j + 1].row == cells[i].row &&
           cells[j + 1].col == cells[j].col + 1)
      ++j;
    if (!out.empty()) out += ' ';
    // Piece by piece: GCC's -Wrestrict misreads a chain of concatenations at -O2.
    out += std::to_string(cells[i].row);
    out += ',';
    out += std::to_string(cells[i].col);
    if (j > i) {
      out += '-';
      out += std::to_string(cells[j].col);
    }
    i = j + 1;
  }
  return out;
}

bool IsHexCell(const GoldenScreen& golden, Place p) {
  return std::find(golden.hexCells.begin(), golden.hexCells.end(), p) != golden.hexCells.end();
}

bool GlyphMatches(const GoldenScreen& golden, Place p, const std::string& seen) {
  if (IsHexCell(golden, p))
    return seen.size() == 1 && kHexDigits.find(seen[0]) != std::string_view::npos;
  return seen == Cp437::utf8(golden.glyphs[p.row - 1][p.col - 1]);
}

bool AttributeMatches(std::uint8_t golden, const Seen& seen) {
  return seen.attr && ((*seen.attr ^ golden) & seen.shownBits) == 0;
}

// The letter of what the cell shows: the bits it does not show are read as the golden ones.
char SeenLetter(Legend& legend, std::uint8_t golden, const Seen& seen) {
  if (!seen.attr) return kUnknownLetter;
  return legend.letterOf(
      static_cast<std::uint8_t>((*seen.attr & seen.shownBits) | (golden & ~seen.shownBits)));
}

// The file's form of what was seen; attribute letters from `legend`, new ones added to it.
std::string Format(const GoldenScreen& golden, const SeenScreen& seen, Legend& legend) {
  std::string text = "stage: " + golden.stage + "\ntext:\n";
  std::string letters;
  for (int r = 1; r <= kRows; ++r) {
    text += RowLabel(r);
    letters += RowLabel(r);
    for (int c = 1; c <= kCols; ++c) {
      const Seen& cell = seen.cells[r - 1][c - 1];
      text += cell.glyph;
      letters += SeenLetter(legend, golden.attributes[r - 1][c - 1], cell);
    }
    text += "|\n";
    letters += "|\n";
  }
  std::string out = text + "attributes: " + legend.describe() + "\n" + letters +
                    "cursor: " + CursorText(seen.cursor, seen.cursorVisible) + "\n";
  if (!golden.hexCells.empty()) out += "hex: " + HexText(golden.hexCells) + "\n";
  return out;
}

// Success, or each differing row as the golden file and the screen have it, with the cells
// that differ marked, then the whole screen seen in the file's form.
::testing::AssertionResult Compare(const GoldenScreen& golden, const SeenScreen& seen,
                                   RowRange rows) {
  Legend legend(golden.legend);
  const std::size_t lettersInFile = legend.entries().size();
  std::ostringstream diff;
  std::vector<int> differing;
  for (int r = rows.first; r <= rows.last; ++r) {
    std::string goldenText, seenText, goldenLetters, seenLetters, marks;
    for (int c = 1; c <= kCols; ++c) {
      const std::uint8_t attr = golden.attributes[r - 1][c - 1];
      const Seen& cell = seen.cells[r - 1][c - 1];
      const bool same = GlyphMatches(golden, {r, c}, cell.glyph) && AttributeMatches(attr, cell);
      goldenText += Cp437::utf8(golden.glyphs[r - 1][c - 1]);
      seenText += cell.glyph;
      goldenLetters += legend.letterOf(attr);
      seenLetters += SeenLetter(legend, attr, cell);
      marks += same ? ' ' : '^';
    }
    if (marks.find('^') == std::string::npos) continue;
    differing.push_back(r);
    diff << "row " << r << ":\n  golden |" << goldenText << "|\n  seen   |" << seenText
         << "|\n  golden |" << goldenLetters << "|\n  seen   |" << seenLetters << "|\n          "
         << marks << "\n";
  }
  const bool wholeScreen = rows.first == 1 && rows.last == kRows;
  const bool placeCompared = !seen.placeShownOnlyWhenVisible || golden.cursorVisible;
  const bool cursorDiffers = wholeScreen && (seen.cursorVisible != golden.cursorVisible ||
                                             (placeCompared && seen.cursor != golden.cursor));
  if (differing.empty() && !cursorDiffers) return ::testing::AssertionSuccess();

  auto failure = ::testing::AssertionFailure();
  failure << "the screen is not the golden one: " << golden.stage;
  if (!seen.colours.empty()) failure << " (colours read as " << seen.colours << ")";
  failure << "\n";
  if (!differing.empty()) {
    failure << "rows";
    for (const int r : differing) failure << ' ' << r;
    failure << " differ:\n" << diff.str();
  }
  if (cursorDiffers)
    failure << "cursor: golden " << CursorText(golden.cursor, golden.cursorVisible) << ", seen "
            << CursorText(seen.cursor, seen.cursorVisible) << "\n";
  if (legend.entries().size() > lettersInFile)
    failure << "attributes seen that the golden file has no letter for: "
            << legend.describe(lettersInFile) << "\n";
  failure << "the screen seen, in the golden file's form (" << kUnknownLetter
          << ": colours that are no attribute's):\n"
          << Format(golden, seen, legend);
  return failure;
}

// Which attribute nibble each colour a terminal shows stands for, in one colour mode: the
// renderer paints every foreground and every background once, and the terminal tells what it
// made of them.
class Palette {
 public:
  explicit Palette(ColourMode mode) {
    TextScreen screen;
    for (int i = 0; i < 16; ++i) screen.put(1, i + 1, 'X', static_cast<std::uint8_t>(i));
    for (int i = 0; i < 8; ++i)
      screen.put(2, i + 1, 'X', static_cast<std::uint8_t>(i << 4 | kPlainAttribute));
    RenderOptions options;
    options.colour = mode;
    VirtualTerminal terminal(kRows, kCols);
    terminal.feed(Renderer(options).repaint(FrameOf(screen)));
    for (int i = 0; i < 16; ++i) {
      const VirtualTerminal::Cell c = terminal.cell(1, i + 1);
      foregrounds_.push_back({c.fg, c.bold, i});
    }
    for (int i = 0; i < 8; ++i) backgrounds_.push_back({terminal.cell(2, i + 1).bg, false, i});
  }

  // The cell's attribute; a blank's foreground bits are 0, as it shows none.
  std::optional<std::uint8_t> attributeOf(const golden_detail::TerminalCell& cell,
                                          bool blank) const {
    const std::optional<int> bg = find(backgrounds_, cell.bg, false);
    const std::optional<int> fg = find(foregrounds_, cell.fg, cell.bold);
    if (!bg || (!fg && !blank)) return std::nullopt;
    return static_cast<std::uint8_t>(*bg << 4 | (blank ? 0 : *fg));
  }

 private:
  struct Entry {
    Colour colour;
    bool bold;
    int nibble;
  };
  static std::optional<int> find(const std::vector<Entry>& entries, const Colour& colour,
                                 bool bold) {
    for (const Entry& e : entries)
      if (e.colour == colour && e.bold == bold) return e.nibble;
    return std::nullopt;
  }
  std::vector<Entry> foregrounds_, backgrounds_;
};

struct NamedMode {
  ColourMode mode;
  const char* name;
};
constexpr NamedMode kModes[] = {
    {ColourMode::Ansi16, "the 16 ANSI colours"},
    {ColourMode::Palette256, "the 256-colour palette"},
    {ColourMode::TrueColour, "24-bit colours"},
};

}  // namespace

std::string Cp437Text(std::string_view utf8) {
  std::string bytes;
  for (const char32_t ch : CodePoints(utf8)) {
    const std::optional<std::uint8_t> byte = Cp437::fromUnicode(ch);
    if (!byte) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(ch));
      throw std::runtime_error(std::string(name) + " is no CP437 glyph");
    }
    bytes += static_cast<char>(*byte);
  }
  return bytes;
}

namespace {

// The file's meaningful lines (no comments, no empty lines), with their line numbers.
class Lines {
 public:
  explicit Lines(std::string_view text) {
    int number = 0;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      const std::string_view line = text.substr(at, end - at);
      ++number;
      if (!line.empty() && line[0] != '#') lines_.push_back({number, line});
      at = end + 1;
    }
  }

  // The next line, which must start with `prefix`: what follows the prefix.
  std::string_view take(std::string_view prefix, const std::string& what) {
    if (next_ == lines_.size()) fail("the file ends before " + what);
    const auto& [number, line] = lines_[next_++];
    line_ = number;
    if (!line.starts_with(prefix)) fail("expected " + what + " (\"" + std::string(prefix) + "\")");
    return line.substr(prefix.size());
  }
  bool nextStartsWith(std::string_view prefix) const {
    return next_ < lines_.size() && lines_[next_].second.starts_with(prefix);
  }
  void expectEnd() {
    if (next_ == lines_.size()) return;
    line_ = lines_[next_].first;
    fail("nothing may follow the cursor and the hex cells");
  }
  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error("line " + std::to_string(line_) + ": " + why);
  }

 private:
  std::vector<std::pair<int, std::string_view>> lines_;
  std::size_t next_ = 0;
  int line_ = 0;
};

// The 80 cells of a row " 1 |...|", as code points.
std::vector<char32_t> TakeRow(Lines& lines, int row, const std::string& what) {
  const std::string_view content = lines.take(RowLabel(row), what + " row " + std::to_string(row));
  std::vector<char32_t> cells;
  try {
    cells = CodePoints(content);
  } catch (const std::runtime_error& e) {
    lines.fail(e.what());
  }
  if (cells.size() != kCols + 1 || cells.back() != U'|')
    lines.fail("a row holds 80 cells between bars");
  cells.pop_back();
  return cells;
}

int Number(Lines& lines, std::string_view text) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != text.npos)
    lines.fail("expected a row or column number, not \"" + std::string(text) + "\"");
  return std::stoi(std::string(text));
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

Place TakePlace(Lines& lines, std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) lines.fail("expected <row>,<column>");
  const Place p{Number(lines, text.substr(0, comma)), Number(lines, text.substr(comma + 1))};
  if (p.row < 1 || p.row > kRows || p.col < 1 || p.col > kCols) lines.fail("off the screen");
  return p;
}

}  // namespace

GoldenScreen GoldenScreen::parse(std::string_view text) {
  GoldenScreen golden;
  Lines lines(text);
  golden.stage = lines.take("stage: ", "the stage");
  lines.take("text:", "the text");
  for (int r = 1; r <= kRows; ++r) {
    const std::vector<char32_t> row = TakeRow(lines, r, "text");
    for (int c = 1; c <= kCols; ++c) {
      const std::optional<std::uint8_t> glyph = Cp437::fromUnicode(row[c - 1]);
      if (!glyph) lines.fail("column " + std::to_string(c) + " holds no CP437 glyph");
      golden.glyphs[r - 1][c - 1] = *glyph;
    }
  }

  for (const std::string_view entry : Words(lines.take("attributes: ", "the legend"))) {
    const std::string_view value = entry.substr(std::min<std::size_t>(2, entry.size()));
    if (entry.size() != 4 || entry[1] != '=' || value.find_first_not_of(kHexDigits) != value.npos)
      lines.fail("a legend entry is <letter>=<two upper-case hex digits>");
    if (Legend(golden.legend).attributeOf(entry[0]))
      lines.fail("the letter " + std::string(1, entry[0]) + " stands for two attributes");
    golden.legend.emplace_back(
        entry[0], static_cast<std::uint8_t>(std::stoi(std::string(value), nullptr, 16)));
  }
  const Legend legend(golden.legend);
  for (int r = 1; r <= kRows; ++r) {
    const std::vector<char32_t> row = TakeRow(lines, r, "attribute");
    for (int c = 1; c <= kCols; ++c) {
      const std::optional<std::uint8_t> attr =
          row[c - 1] < 0x80 ? legend.attributeOf(static_cast<char>(row[c - 1])) : std::nullopt;
      if (!attr) lines.fail("column " + std::to_string(c) + " has a letter the legend lacks");
      golden.attributes[r - 1][c - 1] = *attr;
    }
  }

  const std::vector<std::string_view> cursor = Words(lines.take("cursor: ", "the cursor"));
  if (cursor.size() != 2 || (cursor[1] != "shown" && cursor[1] != "hidden"))
    lines.fail("expected \"cursor: <row>,<column> shown\" or \"... hidden\"");
  golden.cursor = TakePlace(lines, cursor[0]);
  golden.cursorVisible = cursor[1] == "shown";

  if (lines.nextStartsWith("hex: ")) {
    for (const std::string_view run : Words(lines.take("hex: ", "the hex cells"))) {
      const std::size_t dash = run.find('-');
      const Place first = TakePlace(lines, run.substr(0, dash));
      const int last = dash == run.npos ? first.col : Number(lines, run.substr(dash + 1));
      if (last < first.col || last > kCols) lines.fail("a run of columns runs backwards");
      for (int c = first.col; c <= last; ++c) golden.hexCells.push_back({first.row, c});
    }
  }
  lines.expectEnd();
  return golden;
}

GoldenScreen GoldenScreen::load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return parse(text.str());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(file.string() + ", " + e.what());
  }
}

::testing::AssertionResult ScreenMatches(const GoldenScreen& golden, const TextScreen& screen,
                                         RowRange rows) {
  SeenScreen seen;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      const Cell& cell = screen.cell(r, c);
      seen.cells[r - 1][c - 1] = {std::string(Cp437::utf8(cell.glyph)), cell.attr};
    }
  seen.cursor = {screen.cursor().row, screen.cursor().col};
  seen.cursorVisible = screen.cursorVisible();
  return Compare(golden, seen, rows);
}

namespace golden_detail {

::testing::AssertionResult TerminalMatches(const GoldenScreen& golden,
                                           const std::vector<TerminalCell>& cells,
                                           const CursorState& cursor) {
  // The mode whose palette reads the most cells; in the right one that is all of them.
  std::vector<std::optional<std::uint8_t>> best;
  std::size_t bestRead = 0;
  const char* bestName = "";
  for (const NamedMode& m : kModes) {
    const Palette palette(m.mode);
    std::vector<std::optional<std::uint8_t>> attrs;
    for (const TerminalCell& cell : cells)
      attrs.push_back(palette.attributeOf(cell, cell.text == " "));
    const auto read = static_cast<std::size_t>(
        std::count_if(attrs.begin(), attrs.end(), [](const auto& a) { return a.has_value(); }));
    if (best.empty() || read > bestRead) {
      best = std::move(attrs);
      bestRead = read;
      bestName = m.name;
    }
  }

  SeenScreen seen;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const std::size_t at = static_cast<std::size_t>(r * kCols + c);
      const bool blank = cells[at].text == " ";
      seen.cells[r][c] = {cells[at].text, best[at], static_cast<std::uint8_t>(blank ? 0x70 : 0x7F)};
    }
  seen.cursor = {cursor.row, cursor.col};
  seen.cursorVisible = cursor.visible;
  seen.placeShownOnlyWhenVisible = true;
  seen.colours = bestName;
  return Compare(golden, seen, {});
}

}  // namespace golden_detail

}  // namespace zarn
