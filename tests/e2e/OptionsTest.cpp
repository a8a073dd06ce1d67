#include <regex>
#include <string>
#include <vector>

#include "tests/support/PtyScreen.h"

namespace zarn {

namespace {

// Runs without a terminal, so that standard output and standard error arrive apart.
struct Printed {
  ExitResult result;
  std::string out, err;
};

Printed RunWithoutTerminal(const std::vector<std::string>& args) {
  PtyScreen pty;
  Launch launch;
  launch.args = args;
  launch.noTerminal = true;
  pty.start(launch);
  Printed p;
  p.result = pty.waitExit();
  p.out = pty.fileContents("stdout");
  p.err = pty.fileContents("stderr");
  return p;
}

// The usage, as --help prints it.
const std::string& Usage() {
  static const std::string usage = RunWithoutTerminal({"--help"}).out;
  return usage;
}

TEST(Options, HelpPrintsTheUsageNamingEveryOptionOnStandardOutput) {
  const Printed p = RunWithoutTerminal({"--baud", "0", "--help"});
  EXPECT_EQ(p.result.code, 0) << p.result.describe();
  EXPECT_TRUE(p.out.starts_with("usage: zarnapp ")) << p.out;
  for (const char* option : {"--baud N", "--charset", "utf8", "cp437", "--color", "16", "256",
                             "truecolor", "--help", "--version", "XX-ZARN.APP", "TERM=dumb"}) {
    EXPECT_NE(p.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(p.err, "");
}

TEST(Options, VersionPrintsOneLineOnStandardOutput) {
  const Printed p = RunWithoutTerminal({"--version"});
  EXPECT_EQ(p.result.code, 0) << p.result.describe();
  EXPECT_TRUE(std::regex_match(p.out, std::regex("zarnapp [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << p.out;
  EXPECT_EQ(p.err, "");
}

struct BadOptions {
  const char* name;
  std::vector<std::string> args;
  const char* named;  // what the message must name
};

const BadOptions kBadOptions[] = {
    {"UnknownOption", {"--bogus"}, "--bogus"},
    {"ShortOption", {"-h"}, "-h"},
    {"StrayArgument", {"answers.txt"}, "answers.txt"},
    {"UnknownAfterGoodOnes", {"--baud", "0", "--charset=cp437", "--colour"}, "--colour"},
    {"BaudNotANumber", {"--baud", "fast"}, "fast"},
    {"BaudNegative", {"--baud=-1"}, "-1"},
    {"BaudWithTrailingText", {"--baud", "300x"}, "300x"},
    {"BaudEmpty", {"--baud="}, "--baud"},
    {"BaudWithoutValue", {"--baud"}, "--baud"},
    {"UnknownCharset", {"--charset", "latin1"}, "latin1"},
    {"UnknownColour", {"--color=88"}, "88"},
    {"ColourWithoutValue", {"--charset", "utf8", "--color"}, "--color"},
    {"ValueOnAFlag", {"--help=yes"}, "--help"},
};

void PrintTo(const BadOptions& c, std::ostream* os) {
  *os << c.name;
}

class BadOption : public ::testing::TestWithParam<BadOptions> {};

TEST_P(BadOption, PrintsOneLineAndTheUsageOnStandardErrorAndExitsWithTwo) {
  const BadOptions& c = GetParam();
  const Printed p = RunWithoutTerminal(c.args);
  EXPECT_EQ(p.result.code, 2) << p.result.describe();
  EXPECT_EQ(p.out, "") << "nothing of a run on standard output";

  const auto lineEnd = p.err.find('\n');
  ASSERT_NE(lineEnd, std::string::npos) << p.err;
  const std::string line = p.err.substr(0, lineEnd);
  EXPECT_TRUE(line.starts_with("zarnapp: ")) << line;
  EXPECT_NE(line.find(c.named), std::string::npos) << line;
  EXPECT_EQ(p.err.substr(lineEnd + 1), Usage());
}

INSTANTIATE_TEST_SUITE_P(Options, BadOption, ::testing::ValuesIn(kBadOptions),
                         [](const auto& info) { return std::string(info.param.name); });

// The title's blocks as the terminal receives them.
constexpr std::string_view kRawFullBlock = "\xDB";
constexpr std::string_view kRawLowerHalf = "\xDC";
constexpr std::string_view kUtf8FullBlock = "█";
constexpr std::string_view kUtf8LowerHalf = "▄";

struct CharsetCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> env;
  bool cp437;
};

const CharsetCase kCharsets[] = {
    {"Cp437OnAUtf8Terminal", {"--baud", "0", "--charset", "cp437"}, {}, true},
    {"Utf8OnABbsTerminal", {"--baud=0", "--charset=utf8"}, {"TERM=syncterm"}, false},
    {"DefaultOnABbsTerminal", {"--baud", "0"}, {"TERM=syncterm"}, true},
    {"DefaultInABareCLocale", {"--baud", "0"}, {"LANG", "LC_ALL"}, false},
    {"DefaultOnThePcConsolesAnsi", {"--baud", "0"}, {"TERM=ansi"}, true},
};

void PrintTo(const CharsetCase& c, std::ostream* os) {
  *os << c.name;
}

class Charset : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(Charset, SendsTheTitleBlocksInTheChosenEncoding) {
  const CharsetCase& c = GetParam();
  PtyScreen pty;
  Launch launch;
  launch.args = c.args;
  launch.env = c.env;
  // A BBS terminal is sent its bright colours as bold ones (the others get them as 90-97).
  launch.boldIsBright = true;
  pty.start(launch);
  // The banner is plain ASCII, so it reads the same through the UTF-8 terminal either way.
  ASSERT_TRUE(WaitForKeyBanner(pty, 17));

  const std::string& raw = pty.raw();
  auto sent = [&](std::string_view bytes) { return raw.find(bytes) != std::string::npos; };
  EXPECT_EQ(sent(kRawFullBlock), c.cp437);
  EXPECT_EQ(sent(kRawLowerHalf), c.cp437);
  EXPECT_EQ(sent(kUtf8FullBlock), !c.cp437);
  EXPECT_EQ(sent(kUtf8LowerHalf), !c.cp437);
}

INSTANTIATE_TEST_SUITE_P(Options, Charset, ::testing::ValuesIn(kCharsets),
                         [](const auto& info) { return std::string(info.param.name); });

Colour Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Colour c;
  c.kind = Colour::Kind::Rgb;
  c.red = r;
  c.green = g;
  c.blue = b;
  return c;
}

struct ColourCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> env;
  Colour darkGrey, black;
  std::string_view extended;  // "2": 24-bit colours, "5": the 256-colour palette, "": neither
};

const ColourCase kColours[] = {
    {"TruecolorWithoutColorterm",
     {"--baud", "0", "--color", "truecolor"},
     {"COLORTERM"},
     Rgb(0x55, 0x55, 0x55),
     Rgb(0, 0, 0),
     "2"},
    {"SixteenDespiteColorterm",
     {"--baud", "0", "--color=16"},
     {"TERM=xterm-256color", "COLORTERM=truecolor"},
     vga::darkGrey,
     vga::black,
     ""},
    {"Palette256OnASixteenColourTerm",
     {"--baud", "0", "--color", "256"},
     {"TERM=xterm", "COLORTERM"},
     Colour::indexed(240),
     Colour::indexed(16),
     "5"},
    {"Palette256WhenTermSaysSo",
     {"--baud", "0"},
     {"TERM=xterm-256color", "COLORTERM"},
     Colour::indexed(240),
     Colour::indexed(16),
     "5"},
    {"TruecolorWhenColortermSaysSoOnA256ColourTerm",
     {"--baud", "0"},
     {"TERM=xterm-256color", "COLORTERM=24bit"},
     Rgb(0x55, 0x55, 0x55),
     Rgb(0, 0, 0),
     "2"},
};

void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << c.name;
}

class Colours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(Colours, SelectsTheTitleColoursAsAsked) {
  const ColourCase& c = GetParam();
  PtyScreen pty;
  Launch launch;
  launch.args = c.args;
  launch.env = c.env;
  pty.start(launch);
  ASSERT_TRUE(WaitForKeyBanner(pty, 17, c.darkGrey));

  const TerminalCell rule = pty.cell(11, 1);  // the dark grey rule under the title's art
  EXPECT_EQ(rule.fg, c.darkGrey);
  EXPECT_EQ(rule.bg, c.black);
  const std::string& raw = pty.raw();
  auto sent = [&](std::string_view bytes) { return raw.find(bytes) != std::string::npos; };
  for (const std::string_view kind : {"2", "5"}) {
    const std::string fg = "38;" + std::string(kind) + ";";
    const std::string bg = "48;" + std::string(kind) + ";";
    EXPECT_EQ(sent(fg) || sent(bg), kind == c.extended) << "any colour of kind " << kind;
  }
}

INSTANTIATE_TEST_SUITE_P(Options, Colours, ::testing::ValuesIn(kColours),
                         [](const auto& info) { return std::string(info.param.name); });

// Code points U+0080-U+009F in the terminal's UTF-8, and bytes 0x80-0x9F outside any UTF-8
// sequence: either may act as a C1 control on a terminal.
std::size_t C1Controls(std::string_view bytes) {
  std::size_t found = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (b == 0xC2 && i + 1 < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i + 1]);
      if (next >= 0x80 && next <= 0x9F) ++found;
    } else if (b >= 0x80 && b <= 0x9F) {
      ++found;  // a continuation byte with no lead
    }
    i += length - 1;
  }
  return found;
}

// With no locale at all, what is typed at a prompt is still shown as glyphs: a C1 string
// sequence (an OSC that would set the window title) typed as UTF-8 never reaches the terminal.
TEST(Options, ABareCLocaleSendsNoC1ControlsWhateverIsTyped) {
  PtyScreen pty;
  Launch launch;
  launch.env = {"LANG", "LC_ALL", "LC_CTYPE"};
  pty.start(launch);
  ASSERT_TRUE(WaitForKeyBanner(pty, 17));
  pty.type(" ");
  ASSERT_TRUE(pty.waitForPrompt("handle: "));
  pty.type(
      "\xc2\x9d"
      "0;TITLE"
      "\xc2\x9c"
      "\x80\x9d"
      "endmark");
  ASSERT_TRUE(pty.waitFor([&] { return pty.findRow("endmark").has_value(); }, "the echo"));
  EXPECT_EQ(C1Controls(pty.raw()), 0u);
}

}  // namespace

}  // namespace zarn
