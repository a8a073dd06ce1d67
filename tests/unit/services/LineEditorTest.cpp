#include "services/LineEditor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "hosts/PosixFileSystem.h"
#include "services/Ending.h"
#include "services/RunTimeError.h"
#include "tests/support/MemoryHost.h"
#include "tests/support/TypedGlyphs.h"

namespace zarn {

namespace {

using LineEditor::LineState;
using LineEditor::press;
using LineEditor::Request;

constexpr Key kEnter = Key::character('\r');
constexpr Key kBackspace = Key::character(0x08);
constexpr Key kTab = Key::character('\t');
constexpr Key kEsc = Key::character(0x1B);
constexpr Key kLeft = Key::of(SpecialKey::Left);
constexpr Key kRight = Key::of(SpecialKey::Right);
constexpr Key kHome = Key::of(SpecialKey::Home);
constexpr Key kEnd = Key::of(SpecialKey::End);
constexpr Key kIns = Key::of(SpecialKey::Insert);
constexpr Key kDel = Key::of(SpecialKey::Delete);
constexpr Key kUp = Key::of(SpecialKey::Up);

constexpr Key Ctrl(char letter) {
  return Key::character(static_cast<std::uint8_t>(letter & 0x1F));
}
constexpr Key CtrlKey(SpecialKey k) {
  return Key::of(k, kCtrl);
}

// A key script: text stands for its bytes typed one by one, a Key for itself.
struct Chunk {
  Chunk(const char* text) : Chunk(std::string_view(text)) {}
  Chunk(std::string_view text) {
    for (const char c : text) keys.push_back(Key::character(static_cast<std::uint8_t>(c)));
  }
  Chunk(const std::string& text) : Chunk(std::string_view(text)) {}
  Chunk(Key k) : keys{k} {}
  std::vector<Key> keys;
};

std::vector<Key> Script(std::initializer_list<Chunk> chunks) {
  std::vector<Key> out;
  for (const Chunk& c : chunks) out.insert(out.end(), c.keys.begin(), c.keys.end());
  return out;
}

struct Pressed {
  LineState state;
  int bells = 0;
  Request last = Request::None;
};

// Each key typed after the one before was handled; with `pasted`, every key but the last
// arrives while the next is already waiting.
Pressed PressAll(const std::vector<Key>& keys, bool pasted = false, LineState start = {}) {
  Pressed p{std::move(start)};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const LineEditor::Reaction r = press(p.state, keys[i], pasted && i + 1 < keys.size());
    p.bells += r.bells;
    p.last = r.request;
  }
  return p;
}

const std::string kFull(255, 'x');

struct EditCase {
  const char* name;
  std::vector<Key> keys;
  std::string line;
  std::size_t cursor;
  bool insert;
  int bells = 0;
};

TEST(LineEditing, KeySequencesGiveLineCursorAndInsertFlag) {
  const std::vector<EditCase> cases = {
      {"typing", Script({"abc"}), "abc", 3, false},
      {"overwrite", Script({"abc", kHome, "X"}), "Xbc", 1, false},
      {"overwrite runs past the end", Script({"abc", kLeft, "XYZ"}), "abXYZ", 5, false},
      {"insert", Script({"abc", kHome, kIns, "XY"}), "XYabc", 2, true},
      {"backspace", Script({"abc", kLeft, kBackspace}), "ac", 1, false},
      {"backspace at index 0 deletes the first byte", Script({"abc", kHome, kBackspace}), "bc", 0,
       false},
      {"backspace on an empty line", Script({kBackspace}), "", 0, false},
      {"delete at the end", Script({"abc", kDel}), "abc", 3, false},
      {"left at index 0", Script({kLeft}), "", 0, false},
      {"right at the end adds a blank", Script({"ab", kRight}), "ab ", 3, false},
      {"word left over separators", Script({"ab, cd!!ef", CtrlKey(SpecialKey::Left)}), "ab, cd!!ef",
       8, false},
      {"word left twice", Script({"ab, cd!!ef", Ctrl('b'), Ctrl('b')}), "ab, cd!!ef", 4, false},
      {"word left to index 0", Script({"  ab", Ctrl('b'), Ctrl('b')}), "  ab", 0, false},
      {"word right", Script({"ab, cd!!ef", kHome, CtrlKey(SpecialKey::Right)}), "ab, cd!!ef", 4,
       false},
      {"word right to the end", Script({"ab, cd!!", kHome, Ctrl('f'), Ctrl('f')}), "ab, cd!!", 8,
       false},
      {"digits belong to words", Script({"a1b2 c", kHome, Ctrl('f')}), "a1b2 c", 5, false},
      {"non-ASCII bytes separate words", Script({"ab\x82", "cd", kHome, Ctrl('f')}),
       "ab\x82"
       "cd",
       3, false},
      {"tab on an empty line", Script({kTab}), std::string(8, ' '), 8, false},
      {"tab to the next multiple of 8", Script({"abc", kTab}), "abc     ", 8, false},
      {"tab at a multiple of 8", Script({"abcdefgh", kTab}), "abcdefgh        ", 16, false},
      {"tab overwrites", Script({"abcdefghij", kHome, kRight, kRight, kTab}), "ab      ij", 8,
       false},
      {"control bytes are entered", Script({Ctrl('a'), Ctrl('d'), Ctrl('z'), "\x7f\xff"}),
       "\x01\x04\x1a\x7f\xff", 5, false},
      {"typing past 255 rings for each refused byte", Script({kFull, "yz"}), kFull, 255, false, 2},
      {"overwriting a full line", Script({kFull, kHome, "y"}), "y" + kFull.substr(1), 1, false},
      {"inserting into a full line", Script({kFull, kHome, kIns, "y"}), kFull, 0, true, 1},
      {"tab's blanks are refused together", Script({std::string(250, 'x'), kTab}),
       std::string(250, 'x'), 250, false, 1},
      {"right at the end of a full line", Script({kFull, kRight}), kFull, 255, false, 1},
      {"a refused character rings", Script({"a", Key::refused()}), "a", 1, false, 1},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Pressed p = PressAll(c.keys);
    EXPECT_EQ(p.state.line, c.line);
    EXPECT_EQ(p.state.cursor, c.cursor);
    EXPECT_EQ(p.state.insert, c.insert);
    EXPECT_EQ(p.bells, c.bells);
  }
}

// Every key of a function, and its control-letter twin, from "one two" with the cursor on
// the 't' in insert mode.
TEST(LineEditing, EachFunctionFromEveryKeyThatReachesIt) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string line;
    std::size_t cursor;
    bool insert;
    Request request = Request::None;
  };
  const std::vector<Case> cases = {
      {"left", {kLeft, Ctrl(']')}, "one two", 3, false},
      {"right", {kRight, Ctrl('\\')}, "one two", 5, false},
      {"home", {kHome, Ctrl('k')}, "one two", 0, false},
      {"end", {kEnd, Ctrl('n')}, "one two", 7, false},
      {"word left", {CtrlKey(SpecialKey::Left), Ctrl('b')}, "one two", 0, false},
      {"word right", {CtrlKey(SpecialKey::Right), Ctrl('f')}, "one two", 7, false},
      {"delete to the end", {CtrlKey(SpecialKey::End), Ctrl('e')}, "one ", 4, false},
      {"erase the line", {kEsc, Ctrl('u')}, "", 0, false},
      {"toggle insert", {kIns, Ctrl('r')}, "one two", 4, false},
      {"delete", {kDel}, "one wo", 4, true},
      {"backspace", {kBackspace}, "onetwo", 3, true},
      {"tab inserts in insert mode", {kTab}, "one     two", 8, true},
      {"ctrl-j", {Ctrl('j')}, "one two", 4, false},
      {"enter", {kEnter}, "one two", 4, false, Request::Finish},
      {"key numbers", {Ctrl('t')}, "one two", 4, true, Request::ToggleKeyNumbers},
      {"break goes to the end", {Ctrl('c'), Key::brk()}, "one two", 7, true, Request::Break},
  };
  for (const Case& c : cases) {
    for (const Key& key : c.keys) {
      SCOPED_TRACE(c.name);
      Pressed p = PressAll(Script({"one two", kLeft, kLeft, kLeft, kIns}));
      p = PressAll({key}, false, p.state);
      EXPECT_EQ(p.state.line, c.line);
      EXPECT_EQ(p.state.cursor, c.cursor);
      EXPECT_EQ(p.state.insert, c.insert);
      EXPECT_EQ(p.last, c.request);
      EXPECT_EQ(p.bells, 0);
    }
  }
}

TEST(LineEditing, KeysThatChangeNothingRingOrStaySilent) {
  struct Case {
    Key key;
    int bells;
  };
  const std::vector<Case> cases = {
      {kUp, 1},
      {Key::of(SpecialKey::Down), 1},
      {Key::of(SpecialKey::PageUp), 1},
      {Key::of(SpecialKey::PageDown), 1},
      {CtrlKey(SpecialKey::Home), 1},
      {CtrlKey(SpecialKey::PageUp), 1},
      {CtrlKey(SpecialKey::PageDown), 1},
      {CtrlKey(SpecialKey::PrintScreen), 1},
      {Key::of(SpecialKey::ShiftTab, kShift), 1},
      {Key::of(SpecialKey::Ctrl2), 1},
      {Ctrl('g'), 1},
      {Ctrl('l'), 1},
      {Key::character(0x1E), 1},
      {Key::character(0x1F), 1},
      {Key::alt('x'), 1},
      {Key::alt('5'), 1},
      {Key::alt('-'), 1},
      {Key::alt('='), 1},
      {Key::of(SpecialKey::F1, kShift), 1},
      {Key::of(SpecialKey::F5, kCtrl), 1},
      {Key::of(SpecialKey::F12, kAlt), 1},
      {Key::of(SpecialKey::F1), 0},
      {Key::of(SpecialKey::F12), 0},
      {Key::alt(','), 0},
      {Key::of(SpecialKey::KeypadCentre), 0},
      {CtrlKey(SpecialKey::Up), 0},
      {Key::of(SpecialKey::Left, kAlt), 0},
      {Key::of(SpecialKey::PrintScreen), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "kind " << int(c.key.kind) << " byte " << int(c.key.byte) << " special "
                 << int(c.key.special) << " mods " << int(c.key.mods));
    Pressed p = PressAll(Script({"ab", kLeft, kIns}));
    p = PressAll({c.key}, false, p.state);
    EXPECT_EQ(p.state.line, "ab");
    EXPECT_EQ(p.state.cursor, 1u);
    EXPECT_TRUE(p.state.insert);
    EXPECT_EQ(p.bells, c.bells);
    EXPECT_EQ(p.last, Request::None);
  }
}

// Each glyph stands for a byte whose key would act (Ctrl-C, Enter, Esc, ...); as text it is
// entered like any character, in insert mode here so that a cursor move would show.
TEST(LineEditing, AGlyphThatCameAsTextIsEnteredWhateverItsByte) {
  for (const TypedGlyph& g : kTypedGlyphs) {
    SCOPED_TRACE(testing::Message() << g.utf8 << " (" << g.asKey << ")");
    Pressed p = PressAll(Script({"ab", kLeft, kIns}));
    p = PressAll({Key::text(g.byte)}, false, p.state);
    const std::string entered = std::string("a") + static_cast<char>(g.byte) + "b";
    EXPECT_EQ(p.state.line, entered);
    EXPECT_EQ(p.state.cursor, 2u);
    EXPECT_TRUE(p.state.insert);
    EXPECT_EQ(p.bells, 0);
    EXPECT_EQ(p.last, Request::None);
  }
}

TEST(PendingGroup, CollectsWhileKeysWaitAndEntersBeforeAnyOtherKey) {
  LineState s;
  for (int i = 0; i < 16; ++i) press(s, Key::character('a'), true);
  EXPECT_EQ(s.line, "");
  press(s, Key::character('b'), true);  // the 17th enters the sixteen first
  EXPECT_EQ(s.line, std::string(16, 'a'));
  EXPECT_EQ(s.pending, "b");
  press(s, kLeft, true);
  EXPECT_EQ(s.line, std::string(16, 'a') + "b");
  EXPECT_EQ(s.cursor, 16u);
  EXPECT_EQ(s.pending, "");
}

TEST(PendingGroup, PastedKeysGiveWhatTypedKeysGive) {
  const std::vector<EditCase> cases = {
      {"a paste of 300 keeps the first 255", Script({std::string(255, 'p'), std::string(45, 'q')}),
       std::string(255, 'p'), 255, false, 45},
      {"a paste inserted mid-line", Script({"xy", kHome, kIns, "abc"}), "abcxy", 3, true},
      {"tab counts from after the group", Script({"abc", kTab}), "abc     ", 8, false},
      {"a paste filling an overwritten line", Script({std::string(250, 'x'), kHome, "abcdefgh"}),
       "abcdefgh" + std::string(242, 'x'), 8, false},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Pressed p = PressAll(c.keys, /*pasted=*/true);
    EXPECT_EQ(p.state.line, c.line);
    EXPECT_EQ(p.state.cursor, c.cursor);
    EXPECT_EQ(p.state.insert, c.insert);
    EXPECT_EQ(p.bells, c.bells);
  }
}

// What the screen showed each time the editor had to wait for a key.
struct Wait {
  Position cursor;
  bool visible;
  CursorShape shape;
  std::string row = {};  // the glyphs of the cursor's row
};

class WatchedKeys : public KeySource {
 public:
  bool fetch(std::vector<Key>& out, bool block) override {
    if (block && screen) {
      const Position at = screen->cursor();
      std::string row;
      for (int c = 1; c <= TextScreen::kCols; ++c)
        row.push_back(static_cast<char>(screen->cell(at.row, c).glyph));
      waits.push_back({at, screen->cursorVisible(), screen->cursorShape(), row});
    }
    return script.fetch(out, block);
  }
  const TextScreen* screen = nullptr;
  ScriptedKeys script;
  std::vector<Wait> waits;
};

std::string Padded(std::string_view text) {
  std::string row(text);
  row.resize(TextScreen::kCols, ' ');
  return row;
}

// A machine over a script of keys that ends after one line, so each case builds its own.
class Editor {
 public:
  Editor() { keys.screen = &machine.screen; }

  // Writes the prompt at the start of `row` and reads a line from the keys.
  std::string Ask(int row, std::string_view prompt, const std::vector<Key>& script,
                  bool typedAhead = false) {
    w.locate(row, 1);
    w.writeText(prompt);
    keys.script.add(script, typedAhead);
    return LineEditor::readLine(machine);
  }
  std::string Row(int r) const {
    std::string s;
    for (int c = 1; c <= TextScreen::kCols; ++c)
      s.push_back(static_cast<char>(machine.screen.cell(r, c).glyph));
    return s;
  }

  MemoryHost host;
  WatchedKeys keys;
  Keyboard keyboard{keys};
  Machine machine{host, keyboard, PosixFileSystem(), StandardStreams{}};
  ScreenWriter& w = machine.screenWriter;
};

TEST(EditorScreen, EchoFollowsTheLine) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    bool typedAhead;
    std::string line;
    std::string row;
    int bells = 0;
  };
  const std::vector<Case> cases = {
      {"typed", Script({"hello", kEnter}), false, "hello", "p: hello"},
      {"pasted", Script({"hello", kEnter}), true, "hello", "p: hello"},
      {"overwrite mid-line", Script({"hello", kLeft, kLeft, "X", kEnter}), false, "helXo",
       "p: helXo"},
      {"insert mid-line", Script({"ab", kHome, kIns, "XY", kEnter}), true, "XYab", "p: XYab"},
      {"a shorter line is blanked", Script({"abcdef", kHome, kDel, kDel, kEnter}), false, "cdef",
       "p: cdef"},
      {"erase then type", Script({"abc", kEsc, "z", kEnter}), false, "z", "p: z"},
      {"bell keys leave the echo", Script({"ab", kUp, kEnter}), false, "ab", "p: ab", 1},
      {"a control byte shows as its glyph", Script({Ctrl('a'), kEnter}), false, "\x01", "p: \x01"},
      {"a pasted escape sequence is text", Script({"ab", kEsc, "[2J", kEnter}), true, "[2J",
       "p: [2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e;
    e.machine.screen.put(1, 1, '#', 0x07);
    EXPECT_EQ(e.Ask(5, "p: ", c.keys, c.typedAhead), c.line);
    EXPECT_EQ(e.Row(5), Padded(c.row));
    EXPECT_EQ(e.Row(1), Padded("#"));
    EXPECT_EQ(e.host.bells, c.bells);
  }
}

// The echo of a glyph that came as text is its cell: no bell, no line break, no scroll, no
// cursor move, and the line goes on after it.
TEST(EditorScreen, AGlyphThatCameAsTextShowsAsItselfTypedOrPasted) {
  for (const TypedGlyph& g : kTypedGlyphs) {
    for (const bool pasted : {false, true}) {
      SCOPED_TRACE(testing::Message() << g.utf8 << (pasted ? " pasted" : " typed"));
      Editor e;
      e.machine.screen.put(1, 1, '#', 0x07);
      const std::string answer = std::string("i ") + static_cast<char>(g.byte) + " art";
      EXPECT_EQ(e.Ask(5, "p: ", Script({"i ", Key::text(g.byte), " art", kEnter}), pasted), answer);
      EXPECT_EQ(e.Row(5), Padded("p: " + answer));
      EXPECT_EQ(e.w.position(), (WriterPosition{5, 11})) << "Enter was pressed after the answer";
      EXPECT_EQ(e.Row(6), Padded(""));
      EXPECT_EQ(e.Row(1), Padded("#"));
      EXPECT_EQ(e.host.bells, 0);
      EXPECT_FALSE(e.w.keyNumbers());
    }
  }
}

// Enter rewrites the line from the cursor on, so only the waits before it show that each key's
// echo kept up with the line, also behind the cursor and past it.
TEST(EditorScreen, EachWaitShowsTheLineAsItIs) {
  struct Case {
    const char* name;
    std::vector<Key> keys;  // Enter follows
    std::string row;
  };
  const std::vector<Case> cases = {
      {"typed", Script({"abcd"}), "p: abcd"},
      {"insert mid-line moves the rest", Script({"abcd", kHome, kRight, kIns, "X"}), "p: aXbcd"},
      {"overwrite mid-line", Script({"abcd", kHome, "X"}), "p: Xbcd"},
      {"delete mid-line", Script({"abcd", kHome, kDel}), "p: bcd"},
      {"backspace mid-line", Script({"abcd", kLeft, kBackspace}), "p: abd"},
      {"backspace at index 0", Script({"abcd", kHome, kBackspace}), "p: bcd"},
      {"Ctrl-E", Script({"abcd", kHome, kRight, Ctrl('e')}), "p: a"},
      {"Esc", Script({"abcd", kEsc}), "p:"},
      {"tab", Script({"abcdefghij", kHome, kRight, kTab}), "p: a       ij"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e;
    std::vector<Key> keys = c.keys;
    keys.push_back(kEnter);
    e.Ask(5, "p: ", keys);
    ASSERT_FALSE(e.keys.waits.empty());
    EXPECT_EQ(e.keys.waits.back().row, Padded(c.row));
  }
}

TEST(EditorScreen, CursorShownOnlyWhileWaitingInTheShapeOfTheMode) {
  Editor e;
  e.Ask(5, "p: ", Script({"a", kIns, "b", kLeft, kEnter}));
  const std::vector<Wait> expected = {
      {{5, 4}, true, CursorShape::Underline}, {{5, 5}, true, CursorShape::Underline},
      {{5, 5}, true, CursorShape::Block},     {{5, 6}, true, CursorShape::Block},
      {{5, 5}, true, CursorShape::Underline},
  };
  ASSERT_EQ(e.keys.waits.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e.keys.waits[i].cursor, expected[i].cursor);
    EXPECT_TRUE(e.keys.waits[i].visible);
    EXPECT_EQ(e.keys.waits[i].shape, expected[i].shape);
  }
  EXPECT_FALSE(e.machine.screen.cursorVisible());
}

// The cursor never rests on column 81: it shows in column 1 of the next row, and the line
// break after Enter starts from there.
TEST(EditorScreen, ALineReachingColumn80ShowsTheCursorOnTheNextRow) {
  struct Case {
    const char* name;
    int row;
    std::string prompt;
    std::vector<Key> keys;
    Position lastWait;
    WriterPosition afterEnter;
  };
  const std::vector<Case> cases = {
      {"answer ends in column 80",
       10,
       "p: ",
       Script({std::string(77, 'a'), kEnter}),
       {11, 1},
       {11, 1}},
      {"answer ends in column 79",
       10,
       "p: ",
       Script({std::string(76, 'a'), kEnter}),
       {10, 80},
       {10, 80}},
      {"prompt ends in column 80", 10, std::string(80, '>'), Script({kEnter}), {11, 1}, {11, 1}},
      {"left then right again",
       10,
       "p: ",
       Script({std::string(77, 'a'), kLeft, kRight, kEnter}),
       {11, 1},
       {11, 1}},
      {"on row 24 the window scrolls",
       24,
       "p: ",
       Script({std::string(77, 'a'), kEnter}),
       {24, 1},
       {24, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e;
    e.Ask(c.row, c.prompt, c.keys);
    ASSERT_FALSE(e.keys.waits.empty());
    EXPECT_EQ(e.keys.waits.back().cursor, c.lastWait);
    EXPECT_EQ(e.w.position(), c.afterEnter);
    const int answerRow = c.afterEnter.row - (c.afterEnter.col == 1 ? 1 : 0);
    EXPECT_EQ(e.Row(answerRow).substr(0, c.prompt.size()), c.prompt);
    EXPECT_EQ(e.Row(answerRow + 1), Padded(""));
  }
}

TEST(EditorScreen, EnterInTheMiddleOfATwoRowAnswer) {
  Editor e;
  const std::string answer = std::string(77, 'a') + std::string(23, 'b');
  EXPECT_EQ(e.Ask(10, "p: ", Script({answer, kHome, kRight, kEnter})), answer);
  EXPECT_EQ(e.w.position(), (WriterPosition{10, 5}));
  EXPECT_EQ(e.Row(10), "p: " + std::string(77, 'a'));
  EXPECT_EQ(e.Row(11), Padded(std::string(23, 'b')));
}

TEST(EditorScreen, EditingALineThatScrolledTheWindow) {
  Editor e;
  e.machine.screen.put(25, 1, 'Z', 0x07);
  const std::string answer = std::string(77, 'a') + std::string(13, 'b');
  EXPECT_EQ(e.Ask(24, "p: ", Script({answer, kHome, "X", kEnd, kBackspace, kEnter})),
            "X" + answer.substr(1, 88));
  EXPECT_EQ(e.Row(23), "p: X" + std::string(76, 'a'));
  EXPECT_EQ(e.Row(24), Padded(std::string(12, 'b')));
  EXPECT_EQ(e.Row(25), Padded("Z"));
}

TEST(EditorScreen, CtrlTTogglesTheKeyNumberFlagWithoutDrawing) {
  for (const int presses : {1, 2}) {
    Editor e;
    std::vector<Key> keys = Script({"a"});
    keys.insert(keys.end(), presses, Ctrl('t'));
    keys.push_back(kEnter);
    e.Ask(3, "p: ", keys);
    EXPECT_EQ(e.w.keyNumbers(), presses == 1);
    EXPECT_EQ(e.Row(3), Padded("p: a"));
  }
}

TEST(EditorScreen, BreakMovesToTheEndThenStops) {
  for (const Key brk : {Ctrl('c'), Key::brk()}) {
    Editor e;
    EXPECT_THROW(e.Ask(6, "p: ", Script({"abc", kHome, brk})), BreakStopped);
    EXPECT_EQ(e.w.position(), (WriterPosition{6, 7}));
  }
}

TEST(EditorScreen, EndOfInputIsInputPastEndOfFile) {
  Editor e;
  try {
    e.Ask(6, "p: ", Script({"ab"}));
    FAIL() << "readLine returned";
  } catch (const RunTimeError& err) {
    EXPECT_EQ(err.number, ErrorNumber::InputPastEndOfFile);
  }
}

}  // namespace

}  // namespace zarn
