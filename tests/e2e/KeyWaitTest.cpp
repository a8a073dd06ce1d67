#include <string>

#include "tests/support/PtyScreen.h"

namespace zarn {

namespace {

// Keys that end the first key wait, as a terminal sends them.
struct WaitKey {
  const char* name;
  std::string bytes;
};

void PrintTo(const WaitKey& c, std::ostream* os) {
  *os << c.name;
}

const WaitKey kWaitKeys[] = {
    {"Space", " "},          {"Enter", "\r"},        {"CtrlC", "\x03"}, {"Up", "\x1b[A"},
    {"F1", "\x1bOP"},        {"F12", "\x1b[24~"},    {"AltX", "\x1bx"}, {"Utf8Character", "é"},
    {"Utf8HeartGlyph", "♥"}, {"Utf8NoteGlyph", "♪"},
};

class FirstKeyWait : public ::testing::TestWithParam<WaitKey> {};

// The wait takes exactly the key it needs: a key typed right behind it is the first byte of
// the first answer.
TEST_P(FirstKeyWait, EndsOnTheKeyAndLeavesTheNextOneForTheFirstAnswer) {
  PtyScreen pty;
  pty.start();
  ASSERT_TRUE(WaitForKeyBanner(pty, 17));
  pty.type(GetParam().bytes + "m");
  EXPECT_TRUE(pty.waitForPrompt("handle: ", "m"));
}

INSTANTIATE_TEST_SUITE_P(Keys, FirstKeyWait, ::testing::ValuesIn(kWaitKeys),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace zarn
