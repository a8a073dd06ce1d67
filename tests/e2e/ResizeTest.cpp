#include <string>

#include "tests/support/PtyScreen.h"

namespace zarn {

namespace {

// A terminal may lose what it showed when its window changes size: here it is erased in the
// default colours, the cursor and the pen saved around that (ESC 7, ESC 8).
constexpr std::string_view kContentLost = "\0337\033[0m\033[2J\0338";

class Resize : public ::testing::TestWithParam<WaitPointCase> {};

TEST_P(Resize, LargerKeepsTheScreenTopLeftSmallerShowsARequestAndBackGivesTheSameScreen) {
  PtyScreen pty;
  ASSERT_TRUE(StartAndWaitAt(pty, GetParam().point));
  const ScreenImage before = pty.image();

  pty.resize(30, 100);
  pty.showOnTerminal(kContentLost);
  EXPECT_TRUE(pty.waitForScreen(before, "the 80x25 screen at the top left of 100x30"));

  pty.resize(20, 60);
  EXPECT_TRUE(WaitForEnlargeRequest(pty));

  pty.resize(PtyScreen::kRows, PtyScreen::kCols);
  EXPECT_TRUE(pty.waitForScreen(before, "the screen as it was, back at 80x25"));
  EXPECT_TRUE(GoOnFrom(pty, GetParam().point));
}

INSTANTIATE_TEST_SUITE_P(WaitPoints, Resize, ::testing::ValuesIn(kWaitPoints),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResizeTooSmall, KeysTypedMeanwhileAreTakenWithoutDrawingAndShowOnceLargeEnough) {
  PtyScreen pty;
  ASSERT_TRUE(StartAndWaitAt(pty, WaitPoint::KeyWait));
  pty.resize(20, 60);
  ASSERT_TRUE(WaitForEnlargeRequest(pty));

  ASSERT_TRUE(pty.typeAndWaitTaken(" mo"));  // ends the key wait, then the start of the handle
  EXPECT_TRUE(WaitForEnlargeRequest(pty)) << "nothing drawn over the request";

  pty.resize(PtyScreen::kRows, PtyScreen::kCols);
  EXPECT_TRUE(pty.waitForPrompt("handle: ", "mo"));
}

}  // namespace

}  // namespace zarn
