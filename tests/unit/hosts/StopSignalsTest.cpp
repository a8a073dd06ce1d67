#include "hosts/StopSignals.h"

#include <poll.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <optional>

namespace zarn {

namespace {

using Reason = SessionLost::Reason;

bool Woken(const StopSignals& stops) {
  pollfd p{stops.waitFd(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

void (*HandlerOf(int sig))(int) {
  struct sigaction now {};
  ::sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

// Each ending signal is a request, the first one counts, the wait is woken; SIGHUP is the
// caller gone. Afterwards every signal has its disposition back.
TEST(StopSignals, AnEndingSignalIsAStopRequestAndSighupTheCallerGone) {
  const struct {
    int first;
    int second;
    Reason reason;
  } cases[] = {
      {SIGTERM, SIGHUP, Reason::Stopped},
      {SIGHUP, SIGTERM, Reason::Carrier},
      {SIGINT, 0, Reason::Stopped},
      {SIGRTMIN, 0, Reason::Stopped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    {
      StopSignals stops(true);
      EXPECT_EQ(stops.requested(), std::nullopt);
      EXPECT_FALSE(Woken(stops));
      ::raise(c.first);
      if (c.second != 0) ::raise(c.second);
      EXPECT_EQ(stops.requested(), c.reason);
      EXPECT_TRUE(Woken(stops));
      stops.drain();
      EXPECT_FALSE(Woken(stops));
      stops.release();
      EXPECT_EQ(stops.requested(), c.reason) << "a request made stays";
    }
    EXPECT_EQ(HandlerOf(c.first), SIG_DFL);
  }
}

// One ignored at start stays ignored (nohup); without catching, a signal is no request.
TEST(StopSignals, LeavesAnIgnoredSignalAndCatchesNoneWhenNotAsked) {
  ::signal(SIGUSR1, SIG_IGN);
  {
    StopSignals stops(true);
    EXPECT_EQ(HandlerOf(SIGUSR1), SIG_IGN);
    ::raise(SIGUSR1);
    EXPECT_EQ(stops.requested(), std::nullopt);
  }
  ::signal(SIGUSR1, SIG_DFL);
  StopSignals quiet(false);
  EXPECT_EQ(HandlerOf(SIGTERM), SIG_DFL);
  StopSignals::wake();
  EXPECT_TRUE(Woken(quiet));
  EXPECT_EQ(quiet.requested(), std::nullopt);
}

}  // namespace

}  // namespace zarn
