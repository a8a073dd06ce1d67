#pragma once
#include <chrono>

namespace zarn {

// The emulated time of the console's serial line: every byte costs 10 bits at `baud` bits a
// second. Time the line spends idle is not banked: the caller says when it waited for input,
// and any gap of more than a frame counts as idle too. A lag of less than a frame (the
// caller's own showing, or a wait that overslept) is made up by the bytes that follow.
class PacingClock {
 public:
  using Clock = std::chrono::steady_clock;
  // How far the emulated time may run ahead before the caller shows the screen.
  static constexpr std::chrono::milliseconds kFrame{16};

  explicit PacingClock(long baud);

  // False at baud 0, where bytes cost nothing and charge() never needs the time.
  bool paced() const { return perByte_ != Clock::duration::zero(); }

  // Charge one byte at real time `now`. True when the emulated time has run more than a frame
  // ahead: the caller then waits out what is owed and shows the screen. Never at baud 0.
  bool charge(Clock::time_point now);
  // The time still owed at real time `now`: how long until the bytes charged so far have
  // crossed the line; zero once they have.
  Clock::duration owed(Clock::time_point now) const;
  // The line stood idle until `now`: the caller waited for input.
  [[gnu::hot]] void idleUntil(Clock::time_point now);

 private:
  Clock::duration perByte_;
  Clock::time_point emulated_{};
};

}  // namespace zarn
