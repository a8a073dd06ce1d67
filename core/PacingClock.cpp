#include "core/PacingClock.h"

#include <algorithm>

namespace zarn {

namespace {
constexpr long long kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
}

PacingClock::PacingClock(long baud)
    : perByte_(baud > 0 ? std::chrono::duration_cast<Clock::duration>(
                              std::chrono::nanoseconds(kBitsPerByte * 1'000'000'000LL / baud))
                        : Clock::duration::zero()) {}

bool PacingClock::charge(Clock::time_point now) {
  if (!paced()) return false;
  if (now - emulated_ > kFrame) emulated_ = now;
  emulated_ += perByte_;
  return emulated_ - now > kFrame;
}

PacingClock::Clock::duration PacingClock::owed(Clock::time_point now) const {
  return std::max(emulated_ - now, Clock::duration::zero());
}

void PacingClock::idleUntil(Clock::time_point now) {
  emulated_ = std::max(emulated_, now);
}

}  // namespace zarn
