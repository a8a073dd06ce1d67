#include <regex>
#include <string>
#include <vector>

#include "tests/support/PtyScreen.h"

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
  for (const char* option : {"--baud N", "--charset", "utf8", "cp437", "--color", "16", "truecolor",
                             "--help", "--version", "XX-ZARN.APP"}) {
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
    {"UnknownColour", {"--color=256"}, "256"},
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
    {"DefaultInALocaleWithoutUtf8", {"--baud", "0"}, {"LANG=C", "LC_ALL=C"}, true},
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
  bool trueColour;
};

const ColourCase kColours[] = {
    {"TruecolorWithoutColorterm",
     {"--baud", "0", "--color", "truecolor"},
     {"COLORTERM"},
     Rgb(0x55, 0x55, 0x55),
     Rgb(0, 0, 0),
     true},
    {"SixteenDespiteColorterm",
     {"--baud", "0", "--color=16"},
     {"COLORTERM=truecolor"},
     vga::darkGrey,
     vga::black,
     false},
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

  const Cell rule = pty.cell(11, 1);  // the dark grey rule under the title's art
  EXPECT_EQ(rule.fg, c.darkGrey);
  EXPECT_EQ(rule.bg, c.black);
  const std::string& raw = pty.raw();
  auto sent = [&](std::string_view bytes) { return raw.find(bytes) != std::string::npos; };
  EXPECT_EQ(sent("38;2;85;85;85"), c.trueColour);
  EXPECT_EQ(sent("38;2;") || sent("48;2;"), c.trueColour) << "any 24-bit colour at all";
}

INSTANTIATE_TEST_SUITE_P(Options, Colours, ::testing::ValuesIn(kColours),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
