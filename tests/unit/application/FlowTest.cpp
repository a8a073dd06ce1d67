#include "application/Flow.h"

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/Cp437.h"
#include "core/Renderer.h"
#include "hosts/PosixFileSystem.h"
#include "services/Ending.h"
#include "tests/support/ExampleRun.h"
#include "tests/support/GoldenScreen.h"
#include "tests/support/MemoryHost.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/VirtualTerminal.h"

namespace zarn {

namespace {

// The example run on the in-memory machine, its keys cut short so that it stops at a stage:
// at a key wait the keyboard's input ends there (which ends the run without touching the
// screen), or the run ends by itself and its ending is run as the program runs it.
struct Stage {
  const char* golden;
  std::string keys;
  bool writesTheFile;
  std::optional<int> exitStatus;  // none: the run stops waiting for a key
};

std::string Without(std::string keys, std::size_t last) {
  keys.resize(keys.size() - last);
  return keys;
}

Answers NoFileName() {
  Answers a;
  a.abbreviation = "m.";
  return a;
}

void PrintTo(const Stage& s, std::ostream* os) {
  *os << s.golden;
}

const Stage kStages[] = {
    {"title", "", false, {}},
    {"questionnaire", Without(RedirectedRun(), 2), false, {}},
    {"closing", Without(RedirectedRun(), 1), true, {}},
    {"signoff", RedirectedRun(), true, 0},
    // The name is refused before any file is opened; the last key ends the exit pause.
    {"error", RedirectedRun(NoFileName()), false, 1},
};

// The flow with each key typed when the program waits for it; what stopped it.
std::exception_ptr RunUntilStopped(MemoryMachine& mm, const std::string& keys) {
  mm.keys.addBytes(keys, /*typedAhead=*/false);
  try {
    RunProgramFlow(mm.machine);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

class FlowStage : public ::testing::TestWithParam<Stage> {};

TEST_P(FlowStage, ShowsItsGoldenScreen) {
  const Stage& stage = GetParam();
  ScratchDirectory scratch("zarn-flow");
  MemoryMachine mm({}, stage.writesTheFile ? PosixFileSystem() : NoFileSystem());
  const std::exception_ptr stop = RunUntilStopped(mm, stage.keys);
  if (stage.exitStatus) {
    EXPECT_EQ(FinishRun(mm.machine, stop), *stage.exitStatus);
  } else {
    EXPECT_THROW(std::rethrow_exception(stop), ProgramEnd) << "the run ends at the key wait";
  }
  EXPECT_EQ(mm.keys.remaining(), 0u);
  EXPECT_TRUE(ScreenMatches(Golden(stage.golden), mm.machine.screen));
  if (stage.writesTheFile) {
    EXPECT_EQ(FileBytes("MO-ZARN.APP"), ExampleApplication());
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, FlowStage, ::testing::ValuesIn(kStages),
                         [](const auto& info) { return std::string(info.param.golden); });

// The example applicant's file as a file of its own, for what cannot link this code: the
// clean room's scripts and the browser tests compare with it.
TEST(ExampleRun, ItsApplicationIsTheFileKeptForTheScriptsAndTheBrowserTests) {
  EXPECT_EQ(FileBytes(std::string(ZARN_SOURCE_DIR) + "/.ci/MO-ZARN.APP.expected"),
            ExampleApplication());
}

// The golden comparison itself, on the title stage: in memory, and on a terminal that the
// renderer paints in each colour mode (libvterm without a pseudo-terminal).
class GoldenComparison : public ::testing::Test {
 protected:
  void SetUp() override { RunUntilStopped(mm, ""); }

  ::testing::AssertionResult OnTheTerminal(ColourMode mode) const {
    RenderOptions options;
    options.colour = mode;
    VirtualTerminal terminal(TextScreen::kRows, TextScreen::kCols);
    terminal.feed(Renderer(options).repaint(FrameOf(mm.machine.screen)));
    std::vector<golden_detail::TerminalCell> cells;
    for (int r = 1; r <= TextScreen::kRows; ++r)
      for (int c = 1; c <= TextScreen::kCols; ++c) {
        const VirtualTerminal::Cell cell = terminal.cell(r, c);
        const std::string text =
            cell.chars.empty() ? " " : std::string(Cp437::utf8(*Cp437::fromUnicode(cell.chars[0])));
        cells.push_back({text, cell.fg, cell.bg, cell.bold});
      }
    return golden_detail::TerminalMatches(golden, cells, terminal.cursor());
  }

  MemoryMachine mm;
  TextScreen& screen = mm.machine.screen;
  const GoldenScreen golden = Golden("title");
};

constexpr ColourMode kModes[] = {ColourMode::Ansi16, ColourMode::Palette256,
                                 ColourMode::TrueColour};

bool Names(const ::testing::AssertionResult& result, std::string_view text) {
  return std::string_view(result.message()).find(text) != std::string_view::npos;
}

TEST_F(GoldenComparison, ReadsTheTerminalInEveryColourMode) {
  ASSERT_TRUE(ScreenMatches(golden, screen));
  for (const ColourMode mode : kModes) EXPECT_TRUE(OnTheTerminal(mode)) << int(mode);
}

TEST_F(GoldenComparison, CatchesOneCellOfAnotherGlyphOrColour) {
  for (const Cell changed : {Cell{'Z', 0x0C}, Cell{'z', 0x0F}, Cell{'z', 0x1C}}) {
    SCOPED_TRACE(testing::Message() << changed.glyph << " in " << int(changed.attr));
    screen.put(12, 22, changed.glyph, changed.attr);  // the z of "zArn", light red
    const ::testing::AssertionResult inMemory = ScreenMatches(golden, screen);
    EXPECT_FALSE(inMemory);
    EXPECT_TRUE(Names(inMemory, "rows 12 differ")) << inMemory.message();
    for (const ColourMode mode : kModes) {
      const ::testing::AssertionResult shown = OnTheTerminal(mode);
      EXPECT_FALSE(shown) << int(mode);
      EXPECT_TRUE(Names(shown, "rows 12 differ")) << shown.message();
    }
  }
}

// The banner's column 40 holds a blank written in bright white: on a terminal only its
// background shows.
TEST_F(GoldenComparison, ComparesABlankOnTheTerminalByItsBackgroundAlone) {
  screen.put(17, 40, ' ', 0x07);
  EXPECT_FALSE(ScreenMatches(golden, screen));
  for (const ColourMode mode : kModes) EXPECT_TRUE(OnTheTerminal(mode)) << int(mode);
  screen.put(17, 40, ' ', 0x1F);
  for (const ColourMode mode : kModes) EXPECT_FALSE(OnTheTerminal(mode)) << int(mode);
}

TEST_F(GoldenComparison, ComparesTheCursor) {
  screen.setCursor({17, 1});
  EXPECT_TRUE(Names(ScreenMatches(golden, screen), "cursor: golden 18,1 hidden, seen 17,1 hidden"));
  // Hidden on a terminal, the cursor stands anywhere.
  for (const ColourMode mode : kModes) EXPECT_TRUE(OnTheTerminal(mode)) << int(mode);
  screen.showCursor(CursorShape::Underline);
  for (const ColourMode mode : kModes) EXPECT_FALSE(OnTheTerminal(mode)) << int(mode);
}

}  // namespace

}  // namespace zarn
