#include "platform/PacingClock.h"

#include <chrono>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = PacingClock::Clock;

// A caller that waits whenever it is told to, on a simulated clock: how long `bytes` take.
Clock::duration Draw(PacingClock& clock, Clock::time_point& now, long bytes) {
  const Clock::time_point start = now;
  for (long i = 0; i < bytes; ++i)
    if (const auto until = clock.charge(now)) now = *until;
  return now - start;
}

TEST(PacingClock, ADrawingTakesTenBitsAByteAtTheLineSpeed) {
  const struct {
    long baud;
    long bytes;
    Clock::duration takes;
  } cases[] = {
      {14400, 1440, 1s},
      {14400, 14400, 10s},
      {9600, 4800, 5s},
      {300, 30, 1s},
  };
  for (const auto& c : cases) {
    PacingClock clock(c.baud);
    Clock::time_point now{};
    const auto took = Draw(clock, now, c.bytes);
    // The last frame's worth may still be owed when the drawing ends.
    EXPECT_LE(took, c.takes) << c.baud << " " << c.bytes;
    EXPECT_GE(took, c.takes - PacingClock::kFrame - 1ms) << c.baud << " " << c.bytes;
  }
}

TEST(PacingClock, WaitsOnlyOnceTheLineIsAFrameAhead) {
  PacingClock clock(14400);  // 694 us a byte: 23 bytes fit in a frame
  const Clock::time_point now{};
  for (int i = 0; i < 23; ++i) ASSERT_FALSE(clock.charge(now)) << i;
  const auto until = clock.charge(now);
  ASSERT_TRUE(until);
  EXPECT_GT(*until - now, PacingClock::kFrame);
  EXPECT_LT(*until - now, PacingClock::kFrame + 1ms);
}

TEST(PacingClock, IdleTimeIsNotBanked) {
  PacingClock clock(14400);
  Clock::time_point now{};
  Draw(clock, now, 100);
  now += 1h;  // a long key wait
  EXPECT_GE(Draw(clock, now, 1440), 1s - PacingClock::kFrame - 1ms);
}

TEST(PacingClock, BaudZeroNeverWaits) {
  PacingClock clock(0);
  Clock::time_point now{};
  EXPECT_EQ(Draw(clock, now, 100000), Clock::duration::zero());
}

}  // namespace
