#include "presentation/TitleScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/Renderer.h"
#include "presentation/ConsoleChannel.h"
#include "tests/support/GoldenScreen.h"
#include "tests/support/MemoryHost.h"

namespace zarn {

namespace {

constexpr std::uint8_t kDarkGrey = 0x08;

// A text as it is written in the drawings' notation: "ESC" for the escape byte, every other
// character for its CP437 byte.
std::string Cp437Notation(std::string_view text) {
  std::string bytes;
  for (std::size_t at = 0;;) {
    const std::size_t esc = text.find("ESC", at);
    bytes += Cp437Text(text.substr(at, esc - at));
    if (esc == std::string_view::npos) return bytes;
    bytes += '\x1b';
    at = esc + 3;
  }
}

TEST(TitleScreenTest, FixedLinesAreExact) {
  const std::vector<std::string_view> lines = TitleScreen::lines();
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(
      lines[10],
      Cp437Notation("ESC[0;1;30m-───-░─────--───-──── - ESC[0;33m▀▀▀  ESC[0;1;30m--────────"
                    "─────────-────────────░───--─────────-───ESC[20CESC[0m(ESC[0;1;31mzArnESC"
                    "[0m)application generator v1.0 by vexa"));
  EXPECT_EQ(lines[11], Cp437Notation("ESC[0;1;30m──--────-────────────────-───────────Z───────────"
                                     "──--─ ─-───────────:──────-────ESC[37C:"));
  EXPECT_EQ(lines[12], "\x1b[37C.");
  EXPECT_EQ(lines[13], "");
}

TEST(TitleScreenTest, DrawnFromRowOneLandsWhereTheRulesWrapIt) {
  MemoryMachine mm;
  Machine& m = mm.machine;
  TitleScreen::draw(m, ConsoleChannel::open(m));

  // The golden title has the key banner below, on row 17.
  EXPECT_TRUE(ScreenMatches(Golden("title"), m.screen, {1, 16}));
  EXPECT_EQ(m.screen.cursor(), (Position{17, 1}));
  EXPECT_EQ(m.console.attribute(), kDarkGrey);
}

// A console whose bytes cost no time, as at --baud 0: nothing is shown before a drawing is
// whole.
class InstantHost : public MemoryHost {
 public:
  bool pacesConsole() const override { return false; }
};

struct InstantMachine {
  InstantHost host;
  ScriptedKeys keys;
  Keyboard keyboard{keys};
  Machine machine{host, keyboard, NoFileSystem(), {}};
};

// The title drawn at once is the title fed byte by byte: the same cells, cursor and console
// state, and so the same bytes to every terminal the renderer speaks to, whatever the screen
// held before it was cleared. Where the console is not at its start after the clear (a colour
// set, a sequence begun, the cursor elsewhere), it is fed.
TEST(TitleScreenTest, DrawnOnAnInstantConsoleAsFeedingItLeavesIt) {
  const struct {
    const char* name;
    std::string_view beforeTheClear, afterIt;
  } cases[] = {
      {"AtStart", "", ""},
      {"AfterAFormerScreen", "\x1b[1;33;44mformer \xdb\xdb text\r\n\x1b[0m", ""},
      {"CursorSaved", "\x1b[2C\x1b[s", ""},
      {"ColourSet", "", "\x1b[31m"},
      {"SequenceBegun", "", "\x1b["},
      {"CursorElsewhere", "", "\x1b[5C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstantMachine atOnce, fed;
    for (Machine* m : {&atOnce.machine, &fed.machine}) {
      m->console.feed(c.beforeTheClear);
      m->screenWriter.clearScreen();
      m->console.feed(c.afterIt);
    }
    TitleScreen::draw(atOnce.machine, ConsoleChannel::open(atOnce.machine));
    TitleScreen::feed(fed.machine, ConsoleChannel::open(fed.machine));
    const TextScreen& a = atOnce.machine.screen;
    const TextScreen& b = fed.machine.screen;
    EXPECT_EQ(a.cells(), b.cells());
    EXPECT_EQ(a.cursor(), b.cursor());
    EXPECT_EQ(a.cursorVisible(), b.cursorVisible());
    EXPECT_EQ(a.cursorShape(), b.cursorShape());
    EXPECT_EQ(atOnce.machine.console.attribute(), fed.machine.console.attribute());
    EXPECT_EQ(atOnce.machine.console.savedCursor(), fed.machine.console.savedCursor());
    for (const ProfileRow& profile : kProfiles) {
      for (const ColourMode colour :
           {ColourMode::Ansi16, ColourMode::Palette256, ColourMode::TrueColour}) {
        for (const bool utf8 : {true, false}) {
          const RenderOptions options{utf8, colour, profile.profile};
          Renderer toA(options), toB(options);
          EXPECT_EQ(toA.repaint(FrameOf(a)), toB.repaint(FrameOf(b)))
              << static_cast<int>(profile.profile) << " " << static_cast<int>(colour) << " "
              << utf8;
        }
      }
    }
  }
}

// Where the console paces its bytes, each of the title's is fed and paced, as the line would
// carry it.
TEST(TitleScreenTest, APacedConsoleIsFedEveryByte) {
  MemoryMachine mm;
  TitleScreen::draw(mm.machine, ConsoleChannel::open(mm.machine));
  long bytes = 0;
  for (const std::string_view line : TitleScreen::lines())
    bytes += static_cast<long>(line.size()) + 2;  // and CR LF
  EXPECT_EQ(mm.host.consoleBytes, bytes);
}

}  // namespace

}  // namespace zarn
