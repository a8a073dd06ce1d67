#include <signal.h>

#include <string>

#include "tests/support/PtyScreen.h"

namespace zarn {

namespace {

class StopAndContinue : public ::testing::TestWithParam<WaitPointCase> {};

// Twice, so that the handling of a stop is still there after the first one.
TEST_P(StopAndContinue, GivesTheTerminalBackAndTakesItWithTheSameScreenAgain) {
  PtyScreen pty;
  Launch launch;
  launch.jobControl = true;
  ASSERT_TRUE(StartAndWaitAt(pty, GetParam().point, launch));
  const termios raw = pty.termiosNow();
  const int rawFlags = pty.statusFlagsNow();
  ASSERT_FALSE(SameTermios(raw, pty.termiosBefore())) << "the run has the terminal in raw mode";

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("stop " + std::to_string(round));
    const ScreenImage before = pty.image();
    const std::size_t mark = pty.raw().size();

    pty.signal(SIGTSTP);
    ASSERT_TRUE(pty.waitStopped());
    EXPECT_TRUE(SameTermios(pty.termiosBefore(), pty.termiosNow()))
        << "before the start: " << DescribeTermios(pty.termiosBefore())
        << "\nstopped:          " << DescribeTermios(pty.termiosNow());
    EXPECT_EQ(pty.statusFlagsNow(), pty.statusFlagsBefore());
    EXPECT_EQ(pty.privateModeSince(25, mark), true) << "the cursor shown";
    EXPECT_EQ(pty.privateModeSince(7, mark), true) << "autowrap on";
    EXPECT_TRUE(pty.renditionResetAtEnd());
    EXPECT_TRUE(pty.cursor().visible);
    ASSERT_TRUE(pty.findRow("Stopped").has_value()) << "the shell has the terminal meanwhile";

    pty.continueInForeground();
    ASSERT_TRUE(pty.waitFor(
        [&] { return SameTermios(pty.termiosNow(), raw) && pty.statusFlagsNow() == rawFlags; },
        "raw mode again"));
    ASSERT_TRUE(pty.waitForScreen(before, "the screen as it was before the stop"));
  }
  EXPECT_TRUE(GoOnFrom(pty, GetParam().point));
}

INSTANTIATE_TEST_SUITE_P(WaitPoints, StopAndContinue, ::testing::ValuesIn(kWaitPoints),
                         [](const auto& info) { return std::string(info.param.name); });

// The window's size changes go to the foreground job, the shell's while the program is stopped.
TEST(JobControl, ASizeChangedWhileStoppedIsTheSizeOnContinuing) {
  PtyScreen pty;
  Launch launch;
  launch.jobControl = true;
  ASSERT_TRUE(StartAndWaitAt(pty, WaitPoint::KeyWait, launch));
  const ScreenImage before = pty.image();

  pty.signal(SIGTSTP);
  ASSERT_TRUE(pty.waitStopped());
  pty.resize(20, 60);
  pty.continueInForeground();
  ASSERT_TRUE(WaitForEnlargeRequest(pty));

  pty.signal(SIGTSTP);
  ASSERT_TRUE(pty.waitStopped());
  pty.resize(PtyScreen::kRows, PtyScreen::kCols);
  pty.continueInForeground();
  EXPECT_TRUE(pty.waitForScreen(before, "the whole screen at 80x25 again"));
}

}  // namespace

}  // namespace zarn
