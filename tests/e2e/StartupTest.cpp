#include <fstream>
#include <string>
#include <vector>

#include "tests/support/PtyScreen.h"

namespace zarn {

namespace {

// What a shell left on the terminal: text in several places and a red background selected.
constexpr const char* kLeftover =
    "\x1b[1;1Hstale shell text\x1b[16;40Hold prompt $\x1b[25;60H\x1b[41mred tail";

struct ExpectedCell {
  int row, col;
  const char* text;
  enum Fg { DarkGrey, Brown, LightRed, LightGrey } fg;
};

// Cells of the title's fixed lines and the key banner after the first drawing.
const ExpectedCell kTitleCells[] = {
    {11, 1, "-", ExpectedCell::DarkGrey},   {11, 25, "▀", ExpectedCell::Brown},
    {11, 27, "▀", ExpectedCell::Brown},     {11, 30, "-", ExpectedCell::DarkGrey},
    {11, 80, "─", ExpectedCell::DarkGrey},  {12, 21, "(", ExpectedCell::LightGrey},
    {12, 22, "z", ExpectedCell::LightRed},  {12, 25, "n", ExpectedCell::LightRed},
    {12, 26, ")", ExpectedCell::LightGrey}, {12, 60, "a", ExpectedCell::LightGrey},
    {13, 38, "Z", ExpectedCell::DarkGrey},  {13, 69, ":", ExpectedCell::DarkGrey},
    {14, 38, ":", ExpectedCell::DarkGrey},  {15, 38, ".", ExpectedCell::DarkGrey},
    {17, 34, ".", ExpectedCell::DarkGrey},  {17, 39, "K", ExpectedCell::DarkGrey},
    {17, 47, ".", ExpectedCell::DarkGrey},
};

// How the terminal is told the colours: 16-colour indices, the 256-colour palette's entries
// nearest the VGA colours, or the VGA palette in 24 bits.
struct ColourMode {
  const char* name;
  std::vector<std::string> env;
  Colour black, darkGrey, brown, lightRed, lightGrey;
};

Colour Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Colour c;
  c.kind = Colour::Kind::Rgb;
  c.red = r;
  c.green = g;
  c.blue = b;
  return c;
}

const ColourMode kModes[] = {
    {"Indexed",
     {"TERM=xterm", "COLORTERM"},
     vga::black,
     vga::darkGrey,
     vga::brown,
     vga::lightRed,
     vga::lightGrey},
    // Launchers that clear the environment: taken as a modern terminal.
    {"TermUnset",
     {"TERM", "COLORTERM"},
     vga::black,
     vga::darkGrey,
     vga::brown,
     vga::lightRed,
     vga::lightGrey},
    {"Palette256",
     {"TERM=xterm-256color", "COLORTERM"},
     Colour::indexed(16),
     Colour::indexed(240),
     Colour::indexed(130),
     Colour::indexed(203),
     Colour::indexed(248)},
    {"TrueColour",
     {"COLORTERM=truecolor"},
     Rgb(0, 0, 0),
     Rgb(0x55, 0x55, 0x55),
     Rgb(0xAA, 0x55, 0),
     Rgb(0xFF, 0x55, 0x55),
     Rgb(0xAA, 0xAA, 0xAA)},
};

void PrintTo(const ColourMode& c, std::ostream* os) {
  *os << c.name;
}

class Startup : public ::testing::TestWithParam<ColourMode> {};

TEST_P(Startup, ClearsTheTerminalAndDrawsTheTitleWithTheKeyBanner) {
  const ColourMode& mode = GetParam();
  PtyScreen pty;
  Launch launch;
  launch.env = mode.env;
  launch.leftover = kLeftover;
  pty.start(launch);
  ASSERT_TRUE(WaitForKeyBanner(pty, 17, mode.darkGrey));

  EXPECT_EQ(pty.text(12, 21, 40), "(zArn)application generator v1.0 by vexa");
  EXPECT_EQ(pty.text(14, 39, 42), std::string(42, ' ')) << "nothing right of the ornament";
  for (const ExpectedCell& e : kTitleCells) {
    const Colour fg[] = {mode.darkGrey, mode.brown, mode.lightRed, mode.lightGrey};
    const TerminalCell c = pty.cell(e.row, e.col);
    EXPECT_EQ(c.text, e.text) << "row " << e.row << ", column " << e.col;
    EXPECT_EQ(c.fg, fg[e.fg]) << "row " << e.row << ", column " << e.col;
    EXPECT_EQ(c.bg, mode.black) << "row " << e.row << ", column " << e.col;
  }

  // Every row outside the drawing is blank and painted black explicitly, never left to the
  // terminal's default colours or to what was there before.
  for (int row : {16, 18, 19, 20, 21, 22, 23, 24, 25}) {
    EXPECT_EQ(pty.row(row), "") << "row " << row;
    for (int col = 1; col <= PtyScreen::kCols; ++col) {
      ASSERT_EQ(pty.cell(row, col).bg, mode.black) << "row " << row << ", column " << col;
    }
  }
  EXPECT_EQ(pty.findRow("stale"), std::nullopt);
  for (int row = 1; row <= 10; ++row) {
    EXPECT_NE(pty.row(row), "") << "title art row " << row;
    EXPECT_EQ(pty.text(row, 1, 19), std::string(19, ' ')) << "left of the title art, row " << row;
    EXPECT_EQ(pty.text(row, 60, 21), std::string(21, ' ')) << "right of the title art, row " << row;
  }
  EXPECT_FALSE(pty.cursor().visible) << "the cursor is hidden during the key wait";
}

INSTANTIATE_TEST_SUITE_P(Colours, Startup, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr std::string_view kDumbRefusal =
    "zarnapp: a dumb terminal (TERM=dumb) cannot show this program; run it in a terminal "
    "emulator\r\n";

// An editor's shell buffer: the one line on standard error is all the terminal gets, whether
// the drawings would go to standard output or around a redirected one.
TEST(Startup, ADumbTerminalGetsOneLineAndStatusTwo) {
  for (const char* stdoutFile : {"", "out"}) {
    SCOPED_TRACE(stdoutFile);
    PtyScreen pty;
    Launch launch;
    launch.env = {"TERM=dumb"};
    launch.stdoutFile = stdoutFile;
    pty.start(launch);
    const ExitResult result = pty.waitExit();
    EXPECT_EQ(result.code, 2) << result.describe();
    EXPECT_EQ(pty.raw(), kDumbRefusal);
    EXPECT_TRUE(SameTermios(pty.termiosBefore(), pty.termiosNow()));
    EXPECT_EQ(pty.statusFlagsBefore(), pty.statusFlagsNow());
    EXPECT_FALSE(pty.fileExists("MO-ZARN.APP"));
  }
}

// With no terminal there is nothing to show: TERM does not matter to a batch run.
TEST(Startup, WithoutATerminalADumbTermStillRunsTheBatch) {
  PtyScreen pty;
  { std::ofstream(pty.dir() / "in", std::ios::binary) << RedirectedRun(); }
  Launch launch;
  launch.noTerminal = true;
  launch.stdinFile = "in";
  launch.env = {"TERM=dumb"};
  pty.start(launch);
  const ExitResult result = pty.waitExit();
  EXPECT_EQ(result.code, 0) << result.describe();
  EXPECT_EQ(pty.fileContents("stderr"), "");
  EXPECT_EQ(pty.fileContents("MO-ZARN.APP"), ExampleApplication());
}

}  // namespace

}  // namespace zarn
