#pragma once
#include <chrono>
#include <optional>

// The emulated time of the console's serial line: every byte costs 10 bits at `baud` bits a
// second. Idle time is not banked: the clock is brought up to real time before it is charged.
class PacingClock {
 public:
  using Clock = std::chrono::steady_clock;
  // How far the emulated time may run ahead before the caller shows the screen and waits.
  static constexpr std::chrono::milliseconds kFrame{16};

  explicit PacingClock(long baud);

  // Charge one byte at real time `now`. Returns the moment to wait for when the emulated time
  // has run more than a frame ahead; nothing while it has not, and never at baud 0.
  std::optional<Clock::time_point> charge(Clock::time_point now);

 private:
  Clock::duration perByte_;
  Clock::time_point emulated_{};
};
