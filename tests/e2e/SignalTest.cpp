#include <signal.h>

#include <string>

#include "tests/support/PtyScreen.h"

namespace zarn {

namespace {

struct Case {
  const char* name;
  int signal;
};

const Case kCases[] = {
    {"Term", SIGTERM},
    {"Hangup", SIGHUP},
    {"Interrupt", SIGINT},
    {"Quit", SIGQUIT},
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class SignalDuringKeyWait : public ::testing::TestWithParam<Case> {};

TEST_P(SignalDuringKeyWait, GivesTheTerminalBackAndDiesOfTheSignal) {
  PtyScreen pty;
  pty.start();
  ASSERT_TRUE(WaitForKeyBanner(pty, 17));
  ASSERT_FALSE(SameTermios(pty.termiosBefore(), pty.termiosNow()))
      << "the key wait runs with the terminal in raw mode";

  pty.signal(GetParam().signal);
  const ExitResult result = pty.waitExit();
  ASSERT_TRUE(result.ended) << result.describe();
  EXPECT_EQ(result.signal, GetParam().signal) << result.describe();

  EXPECT_TRUE(SameTermios(pty.termiosBefore(), pty.termiosNow()))
      << "before: " << DescribeTermios(pty.termiosBefore())
      << "\nafter:  " << DescribeTermios(pty.termiosNow());
  EXPECT_EQ(pty.statusFlagsNow(), pty.statusFlagsBefore());
  EXPECT_TRUE(pty.cursorShownAtEnd());
  EXPECT_TRUE(pty.cursor().visible);
  EXPECT_TRUE(pty.autowrapOnAtEnd());
  EXPECT_TRUE(pty.renditionResetAtEnd());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringKeyWait, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace zarn
