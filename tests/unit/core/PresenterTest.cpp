#include "core/Presenter.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/VirtualTerminal.h"

namespace zarn {

namespace {

// What happens between frames: to the screen, to the presenter as a host tells it, or to the
// terminal behind the presenter's back.
enum class Do {
  Frame,       // the presenter's bytes to the terminal
  Draw,        // text on a row of the screen, the cursor after it
  Scroll,      // the screen's rows 1-24 up by one, a new row 24
  Resize,      // the window is cols x rows now, its contents unknown
  RepaintAll,  // the host no longer knows what the terminal shows
  Bell,
  Foreign,  // another program writes on the terminal, the cursor and pen kept as they were
};
struct Step {
  Do what;
  int a = 0, b = 0;  // Draw: the row; Resize: cols, rows
  const char* text = "";
};
constexpr Step kFrame{Do::Frame};
constexpr Step kScroll{Do::Scroll};
constexpr Step kRepaintAll{Do::RepaintAll};
constexpr Step kBell{Do::Bell};
constexpr Step kForeign{Do::Foreign};
constexpr Step Draw(int row, const char* text) {
  return {Do::Draw, row, 0, text};
}
constexpr Step Resize(int cols, int rows) {
  return {Do::Resize, cols, rows};
}

constexpr int kForeignRow = 20;
constexpr std::string_view kForeignText = "FOREIGN";

// What the terminal shows after the last frame.
enum class Shows {
  Screen,        // the screen, cell for cell, and its cursor
  ScreenBeside,  // the same, but the foreign text is still where it was written
  Request,       // only the request to enlarge the window, no cursor
  NothingNew,    // the last frame sent nothing but its bells
};

struct Case {
  const char* name;
  std::vector<Step> steps;  // the last one is a frame
  Shows shows;
  int bells = 0;  // in the last frame
};

const Case kCases[] = {
    {"TheFirstFramePaintsOverWhateverTheTerminalShowed",
     {kForeign, Draw(2, "the title"), kFrame},
     Shows::Screen},
    {"TheFirstFramePaintsEvenABlankScreen", {kForeign, kFrame}, Shows::Screen},
    {"AnUnchangedScreenSendsNothing", {Draw(2, "the title"), kFrame, kFrame}, Shows::NothingNew},
    {"AChangeSendsTheChangeAlone",
     {Draw(2, "the title"), kFrame, kForeign, Draw(3, "more"), kFrame},
     Shows::ScreenBeside},
    {"ARepaintPaintsAnUnchangedScreenInFull",
     {Draw(2, "the title"), kFrame, kForeign, kRepaintAll, kFrame},
     Shows::Screen},
    {"TheBellComesWithTheNextFrameWhenNothingChanged",
     {kFrame, kBell, kFrame},
     Shows::NothingNew,
     1},
    {"TheBellComesWithAChange", {kFrame, kBell, Draw(3, "more"), kFrame}, Shows::Screen, 1},
    {"TheBellRingsOnce", {kFrame, kBell, kFrame, kFrame}, Shows::NothingNew},
    {"BellsBeforeAFrameRingOnce", {kFrame, kBell, kBell, kFrame}, Shows::NothingNew, 1},
    {"AScrollKeepsTheScreen",
     {Draw(23, "row 23"), Draw(24, "row 24"), kFrame, kScroll, kFrame},
     Shows::Screen},
    {"TheFirstFrameOnASmallWindowIsTheRequest", {Resize(80, 24), kFrame}, Shows::Request},
    {"ANarrowerWindowGetsTheRequest",
     {Draw(2, "the title"), kFrame, Resize(79, 25), kFrame},
     Shows::Request},
    {"AShorterWindowGetsTheRequest",
     {Draw(2, "the title"), kFrame, Resize(80, 24), kFrame},
     Shows::Request},
    {"AWiderButShorterWindowGetsTheRequest",
     {Draw(2, "the title"), kFrame, Resize(132, 24), kFrame},
     Shows::Request},
    {"ATallerButNarrowerWindowGetsTheRequest",
     {Draw(2, "the title"), kFrame, Resize(64, 50), kFrame},
     Shows::Request},
    {"TheRequestIsSentOnceWhateverTheScreenDoes",
     {Resize(80, 24), kFrame, Draw(3, "more"), kScroll, kFrame},
     Shows::NothingNew},
    {"TheBellRingsWhileTheWindowIsTooSmall",
     {Resize(80, 24), kFrame, kBell, kFrame},
     Shows::NothingNew,
     1},
    {"TheBellComesWithTheRequest", {kFrame, kBell, Resize(80, 24), kFrame}, Shows::Request, 1},
    {"ARepaintWhileTooSmallAsksAgain",
     {Resize(80, 24), kFrame, kForeign, kRepaintAll, kFrame},
     Shows::Request},
    {"BackTo80x25TheScreenIsPaintedWithWhatChangedMeanwhile",
     {Draw(2, "the title"), kFrame, Resize(80, 24), kFrame, Draw(3, "more"), kScroll, kFrame,
      Resize(80, 25), kFrame},
     Shows::Screen},
    {"ALargerWindowIsPaintedInFull",
     {Draw(2, "the title"), kFrame, Resize(132, 50), kForeign, kFrame},
     Shows::Screen},
    {"AResizeToTheSameSizePaintsInFull",
     {Draw(2, "the title"), kFrame, kForeign, Resize(80, 25), kFrame},
     Shows::Screen},
};

struct Terminal {
  const char* name;
  RenderOptions options;
};
const Terminal kTerminals[] = {
    {"Modern", {}},
    {"Bbs", {.utf8 = false, .profile = Profile::Bbs}},
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}
void PrintTo(const Terminal& p, std::ostream* os) {
  *os << p.name;
}

std::string RowText(const VirtualTerminal& vt, int row, int cols) {
  std::string text;
  for (int c = 1; c <= cols; ++c) {
    const char32_t ch = vt.cell(row, c).chars.empty() ? U' ' : vt.cell(row, c).chars[0];
    text += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?';
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string RowText(const TextScreen& screen, int row) {
  std::string text;
  for (int c = 1; c <= TextScreen::kCols; ++c) text += static_cast<char>(screen.cell(row, c).glyph);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

class PresenterTest : public ::testing::TestWithParam<std::tuple<Case, Terminal>> {
 protected:
  // Runs the steps; the bytes of the last frame.
  std::string run(const std::vector<Step>& steps) {
    std::string last;
    screen_.showCursor(CursorShape::Underline);
    for (const Step& step : steps) {
      switch (step.what) {
        case Do::Frame:
          last = presenter_.frame(screen_, screen_.takeScrolls());
          vt_.feed(last);
          break;
        case Do::Draw:
          write(step.a, step.text);
          break;
        case Do::Scroll:
          screen_.scrollUp(1, 24, 0x07);
          write(24, "new row 24");
          break;
        case Do::Resize:
          cols_ = step.a;
          rows_ = step.b;
          presenter_.resize(cols_, rows_);
          vt_.resize(rows_, cols_);
          vt_.feed("\x1b[H\x1b[2Jrewrapped");
          break;
        case Do::RepaintAll:
          presenter_.repaintAll();
          break;
        case Do::Bell:
          presenter_.bell();
          break;
        case Do::Foreign:
          vt_.feed(
              "\x1b"
              "7\x1b[" +
              std::to_string(kForeignRow) + ";5H\x1b[31m" + std::string(kForeignText) +
              "\x1b"
              "8");
          break;
      }
    }
    return last;
  }

  void write(int row, std::string_view text) {
    int col = 1;
    for (const char c : text) screen_.put(row, col++, static_cast<std::uint8_t>(c), 0x1E);
    screen_.setCursor({row, col});
  }

  // The terminal shows the screen's rows, the foreign text on its row when `beside`, and the
  // cursor where the screen has it.
  ::testing::AssertionResult showsScreen(bool beside) const {
    std::string why;
    for (int r = 1; r <= TextScreen::kRows; ++r) {
      std::string want = RowText(screen_, r);
      if (beside && r == kForeignRow) want = "    " + std::string(kForeignText);
      const std::string got = RowText(vt_, r, TextScreen::kCols);
      if (got != want) why += "row " + std::to_string(r) + ": \"" + got + "\"\n";
    }
    const CursorState cursor = vt_.cursor();
    if (!cursor.visible || Position{cursor.row, cursor.col} != screen_.cursor())
      why += "cursor at " + std::to_string(cursor.row) + "," + std::to_string(cursor.col) +
             (cursor.visible ? "" : " hidden") + "\n";
    if (why.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
  }

  // The terminal shows one line asking for 80x25 that names the window's size, and nothing else.
  ::testing::AssertionResult showsRequest() const {
    const std::string want = "Please enlarge the terminal to at least 80x25 (now " +
                             std::to_string(cols_) + "x" + std::to_string(rows_) + ")";
    std::string why;
    for (int r = 1; r <= rows_; ++r) {
      const std::string got = RowText(vt_, r, cols_);
      if (got != (r == 1 ? want : "")) why += "row " + std::to_string(r) + ": \"" + got + "\"\n";
    }
    if (vt_.cursor().visible) why += "the cursor is shown\n";
    if (why.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
  }

  const Terminal& profile_ = std::get<1>(GetParam());
  TextScreen screen_;
  Presenter presenter_{profile_.options};
  int cols_ = TextScreen::kCols, rows_ = TextScreen::kRows;
  VirtualTerminal vt_{rows_, cols_};
};

TEST_P(PresenterTest, KeepsTheTerminalShowingTheScreen) {
  const Case& c = std::get<0>(GetParam());
  const std::string last = run(c.steps);
  EXPECT_EQ(std::count(last.begin(), last.end(), '\a'), c.bells);
  switch (c.shows) {
    case Shows::Screen:
      EXPECT_TRUE(showsScreen(false));
      break;
    case Shows::ScreenBeside:
      EXPECT_TRUE(showsScreen(true));
      break;
    case Shows::Request:
      EXPECT_TRUE(showsRequest());
      break;
    case Shows::NothingNew:
      EXPECT_EQ(last, std::string(c.bells, '\a'));
      break;
  }
  // Nothing more is due once a frame has gone out.
  EXPECT_FALSE(presenter_.due());
  EXPECT_EQ(presenter_.frame(screen_, screen_.takeScrolls()), "");
}

INSTANTIATE_TEST_SUITE_P(Presenter, PresenterTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::ValuesIn(kTerminals)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name;
                         });

// The screen's scrolls reach the renderer, which replays them: the frame after a scroll of a
// full window is much smaller than the same frame with the scrolls left untold, and the
// terminal shows the screen all the same.
TEST(PresenterScrolls, AreReplayedRatherThanTheRowsPaintedAgain) {
  TextScreen screen;
  for (int r = 1; r <= 24; ++r) {
    const std::string text = "row " + std::to_string(r) + " of the window, scrolled up by one";
    for (std::size_t c = 0; c < text.size(); ++c)
      screen.put(r, static_cast<int>(c) + 1, static_cast<std::uint8_t>(text[c]), 0x07);
  }
  Presenter told{RenderOptions{}}, untold{RenderOptions{}};
  VirtualTerminal vt(TextScreen::kRows, TextScreen::kCols);
  vt.feed(told.frame(screen, screen.takeScrolls()));
  (void)untold.frame(screen, {});
  screen.scrollUp(1, 24, 0x07);
  const std::vector<ScrollEvent> scrolls = screen.takeScrolls();
  ASSERT_EQ(scrolls.size(), 1u);
  const std::string replayed(told.frame(screen, scrolls));
  vt.feed(replayed);
  EXPECT_LT(replayed.size() * 4, untold.frame(screen, {}).size());
  for (int r = 1; r <= TextScreen::kRows; ++r)
    EXPECT_EQ(RowText(vt, r, TextScreen::kCols), RowText(screen, r)) << "row " << r;
}

// What a host asks before it waits: whether the next frame sends something although the
// screen has not changed.
struct DueCase {
  const char* name;
  std::vector<Step> steps;
  bool due;
};
const DueCase kDueCases[] = {
    {"BeforeTheFirstFrame", {}, true},
    {"AfterAFrame", {kFrame}, false},
    {"AfterAChangeOfTheScreenAlone", {kFrame, Draw(2, "x")}, false},
    {"WithABell", {kFrame, kBell}, true},
    {"WithARepaint", {kFrame, kRepaintAll}, true},
    {"AfterAResize", {kFrame, Resize(100, 30)}, true},
    {"AfterAResizeTooSmall", {kFrame, Resize(80, 24)}, true},
};

TEST(PresenterDue, SaysWhetherTheNextFrameSendsAnyway) {
  for (const DueCase& c : kDueCases) {
    SCOPED_TRACE(c.name);
    TextScreen screen;
    Presenter presenter{RenderOptions{}};
    for (const Step& step : c.steps) {
      if (step.what == Do::Frame) (void)presenter.frame(screen, screen.takeScrolls());
      if (step.what == Do::Draw) screen.put(step.a, 1, 'x', 0x07);
      if (step.what == Do::Bell) presenter.bell();
      if (step.what == Do::RepaintAll) presenter.repaintAll();
      if (step.what == Do::Resize) presenter.resize(step.a, step.b);
    }
    EXPECT_EQ(presenter.due(), c.due);
  }
}

}  // namespace

}  // namespace zarn
