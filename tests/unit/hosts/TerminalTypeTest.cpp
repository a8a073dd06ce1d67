#include "hosts/TerminalType.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace zarn {

namespace {

constexpr auto kUtf8 = KeyDecoder::Charset::Utf8;
constexpr auto kCp437 = KeyDecoder::Charset::Cp437;

TEST(FamilyOf, TellsTerminalNamesApartWithoutRegardToCase) {
  const struct {
    std::string_view name;
    TerminalFamily family;
  } cases[] = {
      {"dumb", TerminalFamily::Dumb},
      {"DUMB", TerminalFamily::Dumb},
      {"ansi", TerminalFamily::Bbs},
      {"ANSI", TerminalFamily::Bbs},
      {"ANSI-BBS", TerminalFamily::Bbs},
      {"ansi.sys", TerminalFamily::Bbs},
      {"PCANSI-25", TerminalFamily::Bbs},
      {"SyncTERM", TerminalFamily::Bbs},
      {"xterm", TerminalFamily::Modern},
      {"XTERM-256COLOR", TerminalFamily::Modern},
      {"rxvt-unicode", TerminalFamily::Modern},
      {"screen.xterm-256color", TerminalFamily::Modern},
      {"tmux-256color", TerminalFamily::Modern},
      {"linux", TerminalFamily::Modern},
      {"PuTTY", TerminalFamily::Modern},
      {"st-256color", TerminalFamily::Modern},
      {"st", TerminalFamily::Modern},
      {"stu", TerminalFamily::Unlisted},
      {"ansix", TerminalFamily::Unlisted},
      {"dumber", TerminalFamily::Unlisted},
      {"vt100", TerminalFamily::Unlisted},
      {"", TerminalFamily::Unlisted},
  };
  for (const auto& c : cases) EXPECT_EQ(FamilyOf(c.name), c.family) << c.name;
}

struct Expected {
  bool shows, utf8;
  ColourMode mode;
  bool linuxConsole;
  bool bbs = false;
};

void ExpectRendering(const std::optional<RenderOptions>& chosen, const Expected& e) {
  ASSERT_EQ(chosen.has_value(), e.shows);
  if (!chosen) return;
  EXPECT_EQ(chosen->utf8, e.utf8);
  EXPECT_EQ(chosen->colour, e.mode);
  EXPECT_EQ(chosen->profile, e.bbs            ? Profile::Bbs
                             : e.linuxConsole ? Profile::LinuxConsole
                                              : Profile::Modern);
}

// The user's own terminal: the choice of profile, charset and colours from TERM and COLORTERM,
// the options first.
TEST(ChooseRendering, FollowsTermColortermAndTheOptions) {
  const struct {
    std::optional<KeyDecoder::Charset> charset;
    std::optional<ColourMode> colour;
    std::string_view term, colorterm;
    Expected expected;
  } cases[] = {
      {{}, {}, "xterm", "", {true, true, ColourMode::Ansi16, false}},
      {{}, {}, "xterm-256color", "", {true, true, ColourMode::Palette256, false}},
      {{}, {}, "tmux-256color", "", {true, true, ColourMode::Palette256, false}},
      {{}, {}, "xterm-256color", "truecolor", {true, true, ColourMode::TrueColour, false}},
      {{}, {}, "xterm", "24bit", {true, true, ColourMode::TrueColour, false}},
      {{}, {}, "xterm-256color", "yes", {true, true, ColourMode::Palette256, false}},
      {{}, {}, "linux", "", {true, true, ColourMode::Ansi16, true}},
      {{}, {}, "", "", {true, true, ColourMode::Ansi16, false}},  // unset: a modern terminal
      {{}, {}, "vt100", "", {true, true, ColourMode::Ansi16, false}},
      // CP437 BBS terminals: the BBS profile, in the 16 colours they all take.
      {{}, {}, "ansi", "", {true, false, ColourMode::Ansi16, false, true}},
      {{}, {}, "ANSI-BBS", "", {true, false, ColourMode::Ansi16, false, true}},
      {{}, {}, "ansi.sys", "", {true, false, ColourMode::Ansi16, false, true}},
      {{}, {}, "pcansi-25", "", {true, false, ColourMode::Ansi16, false, true}},
      {{}, {}, "syncterm", "truecolor", {true, false, ColourMode::Ansi16, false, true}},
      {{}, {}, "ansi", "24bit", {true, false, ColourMode::Ansi16, false, true}},
      // What the options ask for comes first.
      {kCp437, {}, "xterm-256color", "", {true, false, ColourMode::Palette256, false}},
      {kUtf8, {}, "ansi", "", {true, true, ColourMode::Ansi16, false, true}},
      {kUtf8,
       ColourMode::Palette256,
       "syncterm",
       "",
       {true, true, ColourMode::Ansi16, false, true}},  // the most a BBS terminal takes
      {{},
       ColourMode::Ansi16,
       "xterm-256color",
       "truecolor",
       {true, true, ColourMode::Ansi16, false}},
      {{}, ColourMode::TrueColour, "xterm", "", {true, true, ColourMode::TrueColour, false}},
      // A dumb terminal cannot show the screen, whatever is asked.
      {{}, {}, "dumb", "", {false, true, ColourMode::Ansi16, false}},
      {kUtf8,
       ColourMode::Palette256,
       "dumb",
       "truecolor",
       {false, true, ColourMode::Ansi16, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " / " + std::string(c.colorterm));
    ExpectRendering(
        ChooseRendering(
            {.charset = c.charset, .colour = c.colour, .term = c.term, .colorterm = c.colorterm}),
        c.expected);
  }
}

// A telnet caller's terminal: the reported type chooses; anything not known to be a modern
// terminal is taken as a BBS terminal, which is what a board's callers mostly have.
TEST(ChooseRendering, FollowsATelnetTerminalTypeAndTheOptions) {
  const struct {
    std::optional<KeyDecoder::Charset> charset;
    std::optional<ColourMode> colour;
    std::string_view type;
    Expected expected;
  } cases[] = {
      {{}, {}, "ANSI", {true, false, ColourMode::Ansi16, false, true}},
      {{}, {}, "syncterm", {true, false, ColourMode::Ansi16, false, true}},
      {{}, {}, "", {true, false, ColourMode::Ansi16, false, true}},       // none reported
      {{}, {}, "VT100", {true, false, ColourMode::Ansi16, false, true}},  // unlisted
      {{}, {}, "XTERM", {true, true, ColourMode::Ansi16, false}},
      {{}, {}, "xterm-256color", {true, true, ColourMode::Palette256, false}},
      {{}, {}, "LINUX", {true, true, ColourMode::Ansi16, true}},
      // The options come first; a BBS terminal keeps its 16 colours.
      {kUtf8, {}, "ANSI", {true, true, ColourMode::Ansi16, false, true}},
      {{}, ColourMode::TrueColour, "ANSI", {true, false, ColourMode::Ansi16, false, true}},
      {kCp437, ColourMode::TrueColour, "xterm", {true, false, ColourMode::TrueColour, false}},
      {{}, {}, "DUMB", {false, true, ColourMode::Ansi16, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type));
    ExpectRendering(
        ChooseRendering({.charset = c.charset, .colour = c.colour, .terminalType = c.type}),
        c.expected);
  }
}

// Where more than one thing is known, the first in the order counts: the options, a drop
// file's emulation, a telnet terminal type, TERM. With nothing known, a caller's terminal is a
// BBS terminal.
TEST(ChooseRendering, TakesWhatIsKnownInOneOrder) {
  const struct {
    const char* name;
    TerminalFacts facts;
    Expected expected;
  } cases[] = {
      {"nothing", {}, {true, false, ColourMode::Ansi16, false, true}},
      {"a drop file", {.dropFileEmulation = true}, {true, false, ColourMode::Ansi16, false, true}},
      {"a drop file before a type",
       {.dropFileEmulation = true, .terminalType = "xterm-256color"},
       {true, false, ColourMode::Ansi16, false, true}},
      {"a drop file before TERM",
       {.dropFileEmulation = true, .term = "linux"},
       {true, false, ColourMode::Ansi16, false, true}},
      // A board's pseudo-terminal: TERM is what the board set, or nothing.
      {"a drop file before TERM=pc3",
       {.dropFileEmulation = true, .term = "pc3"},
       {true, false, ColourMode::Ansi16, false, true}},
      {"a drop file before TERM=xterm-256color and COLORTERM",
       {.dropFileEmulation = true, .term = "xterm-256color", .colorterm = "truecolor"},
       {true, false, ColourMode::Ansi16, false, true}},
      {"a drop file before an unset TERM",
       {.dropFileEmulation = true, .term = ""},
       {true, false, ColourMode::Ansi16, false, true}},
      {"a drop file before TERM=dumb",
       {.dropFileEmulation = true, .term = "dumb"},
       {true, false, ColourMode::Ansi16, false, true}},
      {"--charset before a drop file before TERM",
       {.charset = kUtf8, .dropFileEmulation = true, .term = "xterm"},
       {true, true, ColourMode::Ansi16, false, true}},
      {"a type before TERM",
       {.terminalType = "ANSI", .term = "xterm-256color", .colorterm = "truecolor"},
       {true, false, ColourMode::Ansi16, false, true}},
      {"a modern type before TERM",
       {.terminalType = "LINUX", .term = "ansi"},
       {true, true, ColourMode::Ansi16, true}},
      {"a dumb type before TERM",
       {.terminalType = "dumb", .term = "xterm"},
       {false, true, ColourMode::Ansi16, false}},
      {"a type before a dumb TERM",
       {.terminalType = "xterm", .term = "dumb"},
       {true, true, ColourMode::Ansi16, false}},
      {"the options before a drop file",
       {.charset = kUtf8, .colour = ColourMode::TrueColour, .dropFileEmulation = true},
       {true, true, ColourMode::Ansi16, false, true}},
      {"the options before nothing",
       {.charset = kUtf8, .colour = ColourMode::Palette256},
       {true, true, ColourMode::Ansi16, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRendering(ChooseRendering(c.facts), c.expected);
  }
}

}  // namespace

}  // namespace zarn
