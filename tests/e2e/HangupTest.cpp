#include <signal.h>

#include <string>

#include "tests/support/PtyScreen.h"

namespace zarn {

namespace {

// The terminal goes away while the program waits. It either dies of the hangup, or (with the
// signal ignored) finds its input ended: then a key wait ends the run normally and an answer
// ends it with the run-time error for input past its end.
struct Case {
  const char* name;
  WaitPoint point;
  bool nohup;
  int endedInputStatus;
};

const Case kCases[] = {
    {"KeyWait", WaitPoint::KeyWait, false, 0},
    {"LineInput", WaitPoint::LineInput, false, 1},
    {"KeyWaitUnderNohup", WaitPoint::KeyWait, true, 0},
    {"LineInputUnderNohup", WaitPoint::LineInput, true, 1},
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class Hangup : public ::testing::TestWithParam<Case> {};

TEST_P(Hangup, EndsTheRunPromptly) {
  const Case& c = GetParam();
  PtyScreen pty;
  Launch launch;
  launch.ignoreHangup = c.nohup;
  ASSERT_TRUE(StartAndWaitAt(pty, c.point, launch));

  pty.hangUp();
  const ExitResult result = pty.waitExit();
  ASSERT_TRUE(result.ended) << "still running after the hangup";
  if (result.signal != 0) {
    EXPECT_TRUE(!c.nohup && result.signal == SIGHUP) << result.describe();
  } else {
    EXPECT_EQ(result.code, c.endedInputStatus) << result.describe();
  }
}

INSTANTIATE_TEST_SUITE_P(WaitPoints, Hangup, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace zarn
