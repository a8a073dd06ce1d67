#include "core/TextScreen.h"

#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace zarn {

namespace {

// Rows as the string of their numbers, "3 4 5", for readable failures.
std::string Listed(TextScreen::Rows rows) {
  std::string out;
  for (int r = 1; r <= TextScreen::kRows; ++r)
    if (rows[r - 1]) out += (out.empty() ? "" : " ") + std::to_string(r);
  return out;
}

}  // namespace

// The renderer compares only the rows a screen says changed since it was shown, so each
// primitive must name every row it changed, and a change that leaves the cells as they were
// or touches only the cursor names none.
TEST(TextScreen, NamesTheRowsEachChangeTouched) {
  const struct {
    const char* name;
    std::function<void(TextScreen&)> change;
    std::string rows;
  } cases[] = {
      {"a glyph", [](TextScreen& s) { s.put(7, 3, 'x', 0x07); }, "7"},
      {"the same glyph again", [](TextScreen& s) { s.put(4, 1, 'a', 0x1F); }, ""},
      {"the same glyph in another colour", [](TextScreen& s) { s.put(4, 1, 'a', 0x07); }, "4"},
      {"a glyph off the screen", [](TextScreen& s) { s.put(26, 1, 'x', 0x07); }, ""},
      {"a run of glyphs", [](TextScreen& s) { s.put(7, 3, std::string_view("xyz"), 0x07); }, "7"},
      {"a run of what the row has",
       [](TextScreen& s) { s.put(4, 2, std::string_view("   "), 0x07); }, ""},
      {"a run past the last column",
       [](TextScreen& s) { s.put(9, 79, std::string_view("xyz"), 0x07); }, "9"},
      {"a scroll of rows 3-5", [](TextScreen& s) { s.scrollUp(3, 5, 0x07); }, "3 4 5"},
      {"a scroll of the window", [](TextScreen& s) { s.scrollUp(24, 30, 0x07); }, "24 25"},
      {"a blanked rectangle", [](TextScreen& s) { s.blank(10, 5, 12, 6, 0x07); }, "10 11 12"},
      {"the cursor", [](TextScreen& s) { s.setCursor({9, 9}); }, ""},
      {"the cursor shown", [](TextScreen& s) { s.showCursor(CursorShape::Block); }, ""},
  };
  for (const auto& c : cases) {
    TextScreen screen;
    screen.put(4, 1, 'a', 0x1F);
    const std::uint64_t shown = screen.version();
    c.change(screen);
    EXPECT_EQ(Listed(screen.rowsChangedSince(shown)), c.rows) << c.name;
    // Everything since the start: the fixture's row too.
    EXPECT_TRUE(screen.rowsChangedSince(0)[3]) << c.name;
  }
}

// A run of glyphs fills its row up to the last column and no further.
TEST(TextScreen, PutsARunAlongItsRowOnly) {
  TextScreen screen;
  screen.put(9, 79, std::string_view("xyz"), 0x1E);
  EXPECT_EQ(screen.cell(9, 79), (Cell{'x', 0x1E}));
  EXPECT_EQ(screen.cell(9, 80), (Cell{'y', 0x1E}));
  EXPECT_EQ(screen.cell(10, 1), Cell{});
}

// Two changes after the version shown: both count, and a later look counts only the later.
TEST(TextScreen, CountsOnlyTheChangesAfterTheVersionGiven) {
  TextScreen screen;
  const std::uint64_t start = screen.version();
  screen.put(2, 2, 'x', 0x07);
  const std::uint64_t middle = screen.version();
  screen.put(20, 2, 'y', 0x07);
  EXPECT_EQ(Listed(screen.rowsChangedSince(start)), "2 20");
  EXPECT_EQ(Listed(screen.rowsChangedSince(middle)), "20");
  EXPECT_EQ(Listed(screen.rowsChangedSince(screen.version())), "");
}

}  // namespace zarn
