#include "presentation/KeyPrompt.h"

#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <string>

#include "services/Ending.h"
#include "tests/support/MemoryHost.h"

namespace zarn {

using namespace std::string_literals;

namespace {

#define ESC "\x1b"

constexpr std::uint8_t kDarkGrey = 0x08, kBrightWhite = 0x0F, kLightGrey = 0x07;

TEST(KeyPromptTest, BannerLinesAreExact) {
  const std::string kBanner[] = {
      ESC "[33C" ESC "[0;1;30m.[LiCK" ESC "[Ca" ESC "[CKeY]." ESC "[14D" ESC "[37m.[Li",
      ESC "[A" ESC "[37CCK a KeY]." ESC "[1D" ESC "[30m." ESC "[1D" ESC "[1D]" ESC "[1D" ESC
          "[1DY" ESC "[1D" ESC "[1De" ESC "[1D" ESC "[1DK",
      ESC "[A" ESC "[43C" ESC "[1D" ESC "[1D" ESC "[1Da" ESC "[1D" ESC "[1D" ESC "[1DK" ESC
          "[1D" ESC "[1DC" ESC "[1D" ESC "[1Di" ESC "[1D" ESC "[1DL" ESC "[1D",
      ESC "[A" ESC "[35C" ESC "[1D[" ESC "[1D" ESC "[1D." ESC "[0m",
  };
  const auto lines = KeyBannerLines();
  ASSERT_EQ(lines.size(), std::size(kBanner));
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], kBanner[i]) << i + 1;
  EXPECT_EQ(std::accumulate(lines.begin(), lines.end(), std::size_t{0},
                            [](std::size_t n, std::string_view l) { return n + l.size(); }),
            201u);
}

struct BannerCase {
  int startRow;
  int bannerRow;
};

void PrintTo(const BannerCase& c, std::ostream* os) {
  *os << "from row " << c.startRow;
}

class BannerTest : public testing::TestWithParam<BannerCase> {};

TEST_P(BannerTest, EndsDarkGreyOnTheRowItStartedOn) {
  MemoryMachine mm;
  Machine& m = mm.machine;
  m.screen.setCursor({GetParam().startRow, 1});
  mm.keys.addBytes("k");
  KeyPrompt(m);

  const int row = GetParam().bannerRow;
  EXPECT_EQ(mm.row(row), std::string(33, ' ') + ".[LiCK a KeY]." + std::string(33, ' '));
  for (int col = 34; col <= 47; ++col)
    EXPECT_EQ(m.screen.cell(row, col).attr, col == 40 || col == 42 ? kBrightWhite : kDarkGrey)
        << col;
  for (int r = 1; r <= TextScreen::kRows; ++r) {
    if (r == row) continue;
    EXPECT_EQ(mm.row(r), std::string(80, ' ')) << r;
  }
  EXPECT_EQ(m.screen.cursor(), (Position{row + 1, 1}));
  EXPECT_EQ(m.console.attribute(), kLightGrey);
}

INSTANTIATE_TEST_SUITE_P(Rows, BannerTest,
                         testing::Values(BannerCase{17, 17},
                                         // The first line end scrolls the screen up.
                                         BannerCase{25, 24}));

struct KeyCase {
  const char* name;
  Key key;
  std::string text;  // empty: taken and ignored
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

const KeyCase kKeys[] = {
    {"letter", Key::character('a'), "a"},
    {"Enter", Key::character('\r'), "\r"},
    {"Esc", Key::character(0x1B), "\x1b"},
    {"Ctrl_C", Key::character(0x03), "\x03"},
    {"alpha", Key::character(224), "\xe0"},
    {"identical_to", Key::character(240), "\xf0"},
    {"superscript_two", Key::character(253), ""},
    // Characters that came as text end the wait as characters: ♥ is 0x03, ² is 253.
    {"heart_as_text", Key::text(0x03), "\x03"},
    {"cedilla_as_text", Key::text(0x80), "\x80"},
    {"superscript_two_as_text", Key::text(253), ""},
    {"Alt_X", Key::alt('x'), "\0\x2d"s},
    {"Alt_Q", Key::alt('q'), "\0\x10"s},
    {"Alt_1", Key::alt('1'), "\0\x78"s},
    {"Alt_0", Key::alt('0'), "\0\x81"s},
    {"Alt_equals", Key::alt('='), "\0\x83"s},
    {"Alt_comma", Key::alt(','), ""},
    {"Alt_Esc", Key::alt(0x1B), ""},
    {"Alt_Enter", Key::alt('\r'), ""},
    {"F1", Key::of(SpecialKey::F1), "\0\x3b"s},
    {"Shift_F10", Key::of(SpecialKey::F10, kShift), "\0\x5d"s},
    {"Ctrl_F5", Key::of(SpecialKey::F5, kCtrl), "\0\x62"s},
    {"Alt_F1", Key::of(SpecialKey::F1, kAlt), "\0\x68"s},
    {"Ctrl_Alt_F2", Key::of(SpecialKey::F2, kCtrl | kAlt), "\0\x69"s},
    {"F11", Key::of(SpecialKey::F11), "\0\x85"s},
    {"Shift_F12", Key::of(SpecialKey::F12, kShift), "\0\x88"s},
    {"Alt_F12", Key::of(SpecialKey::F12, kAlt), "\0\x8c"s},
    {"Up", Key::of(SpecialKey::Up), "\0\x48"s},
    {"Shift_End", Key::of(SpecialKey::End, kShift), "\0\x4f"s},
    {"Delete", Key::of(SpecialKey::Delete), "\0\x53"s},
    {"Ctrl_Left", Key::of(SpecialKey::Left, kCtrl), "\0\x73"s},
    {"Ctrl_PageUp", Key::of(SpecialKey::PageUp, kCtrl), "\0\x84"s},
    {"Ctrl_Home", Key::of(SpecialKey::Home, kCtrl), "\0\x77"s},
    {"Ctrl_Up", Key::of(SpecialKey::Up, kCtrl), ""},
    {"Ctrl_Insert", Key::of(SpecialKey::Insert, kCtrl), ""},
    {"Alt_Right", Key::of(SpecialKey::Right, kAlt), ""},
    {"Shift_Tab", Key::of(SpecialKey::ShiftTab, kShift), "\0\x0f"s},
    {"Ctrl_Tab", Key::of(SpecialKey::ShiftTab, kShift | kCtrl), ""},
    {"Ctrl_2", Key::of(SpecialKey::Ctrl2, kCtrl), "\0\x03"s},
    {"Ctrl_PrintScreen", Key::of(SpecialKey::PrintScreen, kCtrl), "\0\x72"s},
    {"PrintScreen", Key::of(SpecialKey::PrintScreen), ""},
    // Alt ranks over Ctrl: with both held, the key gives what it gives with Alt.
    {"Ctrl_Alt_PrintScreen", Key::of(SpecialKey::PrintScreen, kCtrl | kAlt), ""},
    {"Ctrl_Alt_Left", Key::of(SpecialKey::Left, kCtrl | kAlt), ""},
    {"keypad_centre", Key::of(SpecialKey::KeypadCentre), ""},
    {"Break", Key::brk(), ""},
    {"refused_character", Key::refused(), ""},
};

class PollKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(PollKeyTest, TakesOneKeyAndNamesWhetherItCounts) {
  MemoryMachine mm;
  mm.keys.add({GetParam().key, Key::character('z')});
  EXPECT_EQ(PollKey(mm.machine), GetParam().text);
  EXPECT_EQ(mm.keyboard.read(), Key::character('z'));
  EXPECT_EQ(mm.host.bells, GetParam().key.kind == Key::Kind::Refused ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, PollKeyTest, testing::ValuesIn(kKeys),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(KeyPromptTest, TakesTheIgnoredKeysAndTheOneThatCounts) {
  MemoryMachine mm;
  mm.keys.add({Key::brk(), Key::of(SpecialKey::Up, kCtrl), Key::character(253), Key::character('a'),
               Key::character('b')});
  KeyPrompt(mm.machine);
  EXPECT_EQ(mm.keyboard.read(), Key::character('b'));
  EXPECT_FALSE(mm.keyboard.waiting());
}

TEST(KeyPromptTest, LeavesItsChannelOpen) {
  MemoryMachine mm;
  mm.keys.addBytes("ab");
  KeyPrompt(mm.machine);
  KeyPrompt(mm.machine);
  EXPECT_TRUE(mm.machine.channels.contains(1));
  EXPECT_TRUE(mm.machine.channels.contains(2));
}

struct EndCase {
  const char* name;
  StandardStreams streams;
  std::vector<Key> keys;
  bool ends;  // false: the input ends first, and with it the program
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

const EndCase kEnds[] = {
    {"console_input_ends", {}, {}, false},
    {"console_input_ends_after_ignored_keys", {}, {Key::brk(), Key::character(253)}, false},
    {"redirected_input_ends", {false, true}, {}, false},
    {"redirected_byte_253", {false, true}, {Key::character(253)}, true},
    {"redirected_line_feed", {false, true}, {Key::character('\n')}, true},
};

class KeyWaitEndTest : public testing::TestWithParam<EndCase> {};

TEST_P(KeyWaitEndTest, EndsOnAKeyOrEndsTheProgram) {
  MemoryMachine mm(GetParam().streams);
  mm.keys.add(GetParam().keys);
  if (GetParam().ends)
    EXPECT_NO_THROW(KeyPrompt(mm.machine));
  else
    EXPECT_THROW(KeyPrompt(mm.machine), ProgramEnd);
  // The banner is drawn either way.
  EXPECT_NE(mm.row(1).find(".[LiCK a KeY]."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Inputs, KeyWaitEndTest, testing::ValuesIn(kEnds),
                         [](const testing::TestParamInfo<EndCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

}  // namespace zarn
