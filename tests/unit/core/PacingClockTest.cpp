#include "core/PacingClock.h"

#include <chrono>

#include <gtest/gtest.h>

namespace zarn {

namespace {

using namespace std::chrono_literals;
using Clock = PacingClock::Clock;

// A caller as the host is, on a simulated clock: it waits out what is owed whenever the clock
// says it is a frame ahead, and once more when the drawing ends; each wait may oversleep. How
// long `bytes` take.
Clock::duration Draw(PacingClock& clock, Clock::time_point& now, long bytes,
                     Clock::duration oversleep = {}) {
  const Clock::time_point start = now;
  for (long i = 0; i < bytes; ++i)
    if (clock.charge(now)) now += clock.owed(now) + oversleep;
  now += clock.owed(now);
  return now - start;
}

TEST(PacingClock, ADrawingTakesTenBitsAByteAtTheLineSpeedShortOrLong) {
  const struct {
    long baud;
    long bytes;
    Clock::duration takes;
  } cases[] = {
      {14400, 1, 694444ns},
      {14400, 23, 15972222ns},    // within one frame: no wait until the
                                  // end
      {14400, 209, 145138889ns},  // the key banner with its line ends
      {14400, 1440, 1s},
      {14400, 14400, 10s},
      {9600, 4800, 5s},
      {300, 30, 1s},
  };
  for (const auto& c : cases) {
    PacingClock clock(c.baud);
    Clock::time_point now{};
    const auto took = Draw(clock, now, c.bytes);
    // Each byte's cost is rounded down to the nanosecond.
    EXPECT_LE(took, c.takes) << c.baud << " " << c.bytes;
    EXPECT_GE(took, c.takes - c.bytes * 1ns) << c.baud << " " << c.bytes;
  }
}

TEST(PacingClock, OwesTheTimeOfTheBytesChargedUntilTheyHaveCrossedTheLine) {
  PacingClock clock(10000);  // 1 ms a byte
  Clock::time_point start{};
  EXPECT_EQ(clock.owed(start), 0ms) << "nothing charged yet";
  for (int i = 0; i < 10; ++i) clock.charge(start);
  EXPECT_EQ(clock.owed(start), 10ms);
  EXPECT_EQ(clock.owed(start + 4ms), 6ms);
  EXPECT_EQ(clock.owed(start + 10ms), 0ms);
  EXPECT_EQ(clock.owed(start + 1h), 0ms) << "never negative";
  // Charged later, the bytes are owed from then on.
  clock.charge(start + 1h);
  EXPECT_EQ(clock.owed(start + 1h), 1ms);
}

TEST(PacingClock, AsksForAFrameOnlyOnceTheLineIsAFrameAhead) {
  PacingClock clock(14400);  // 694 us a byte: 23 bytes fit in a frame
  const Clock::time_point now{};
  for (int i = 0; i < 23; ++i) ASSERT_FALSE(clock.charge(now)) << i;
  ASSERT_TRUE(clock.charge(now));
  EXPECT_GT(clock.owed(now), PacingClock::kFrame);
  EXPECT_LT(clock.owed(now), PacingClock::kFrame + 1ms);
}

// The line goes on sending while the caller shows the screen or sleeps a little too long.
TEST(PacingClock, WaitsThatOversleepAreMadeUp) {
  PacingClock clock(14400);
  Clock::time_point now{};
  const auto took = Draw(clock, now, 1440, 300us);  // some 60 waits
  EXPECT_LE(took, 1s + 300us);
  EXPECT_GE(took, 1s - 1440ns);
}

TEST(PacingClock, IdleTimeIsNotBanked) {
  const struct {
    const char* name;
    Clock::duration idle;
    bool waitedForInput;
  } cases[] = {
      {"a long key wait", 1h, true},
      {"a key typed just after the drawing", 2ms, true},
      {"more than a frame with nothing to send", 40ms, false},
  };
  for (const auto& c : cases) {
    PacingClock clock(14400);
    Clock::time_point now{};
    Draw(clock, now, 100);
    now += c.idle;
    if (c.waitedForInput) clock.idleUntil(now);
    EXPECT_GE(Draw(clock, now, 209), 145138889ns - 209ns) << c.name;
  }
}

TEST(PacingClock, BaudZeroNeverWaits) {
  PacingClock clock(0);
  Clock::time_point now{};
  EXPECT_EQ(Draw(clock, now, 100000), Clock::duration::zero());
  EXPECT_EQ(clock.owed(now), Clock::duration::zero());
}

}  // namespace

}  // namespace zarn
