#include "hosts/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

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

// The read that is the wait: a wake before it starts or while it waits ends it, whatever
// SA_RESTART would do, and leaves the bytes and the descriptor's flags as they were.
TEST(StopSignals, AReadThatWaitsEndsAtAWake) {
  struct sigaction wakes {};
  wakes.sa_handler = [](int) { StopSignals::wake(); };
  wakes.sa_flags = SA_RESTART;
  struct sigaction before {};
  ::sigaction(SIGUSR2, &wakes, &before);
  enum class When { None, BeforeTheRead, WhileItWaits };
  for (const When when : {When::None, When::BeforeTheRead, When::WhileItWaits}) {
    SCOPED_TRACE(static_cast<int>(when));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int flags = ::fcntl(fds[0], F_GETFL);
    if (when == When::None) {
      ASSERT_EQ(::write(fds[1], "k", 1), 1);
    }
    const unsigned seen = StopSignals::wakes();
    if (when == When::BeforeTheRead) {
      ::raise(SIGUSR2);
      ASSERT_EQ(::write(fds[1], "k", 1), 1);  // there, but the wake comes first
    }
    // While it waits the signal comes again and again until the read returns; should it not
    // return, a byte ends it after a while, and the test fails on what it read.
    std::atomic<bool> returned{false};
    const pthread_t reader = ::pthread_self();
    std::thread signaller([&] {
      if (when != When::WhileItWaits) return;
      for (int i = 0; i < 500 && !returned; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!returned) ::pthread_kill(reader, SIGUSR2);
      }
      if (!returned) {
        [[maybe_unused]] const ssize_t n = ::write(fds[1], "x", 1);
      }
    });
    char buffer[8];
    const ssize_t n = StopSignals::readUnlessWoken(fds[0], buffer, sizeof buffer, flags, seen);
    const int error = errno;
    returned = true;
    signaller.join();
    if (when == When::None) {
      EXPECT_EQ(n, 1);
    } else {
      EXPECT_EQ(n, -1);
      EXPECT_TRUE(error == EINTR || error == EAGAIN) << error;
    }
    EXPECT_EQ(::fcntl(fds[0], F_GETFL), flags);
    pollfd p{fds[0], POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), when == When::BeforeTheRead ? 1 : 0) << "bytes left unread";
    ::close(fds[0]);
    ::close(fds[1]);
  }
  ::sigaction(SIGUSR2, &before, nullptr);
}

}  // namespace

}  // namespace zarn
