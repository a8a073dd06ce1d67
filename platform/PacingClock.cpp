#include "platform/PacingClock.h"

#include <algorithm>

namespace {
constexpr long long kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
}

PacingClock::PacingClock(long baud)
    : perByte_(baud > 0 ? std::chrono::duration_cast<Clock::duration>(
                              std::chrono::nanoseconds(kBitsPerByte * 1'000'000'000LL / baud))
                        : Clock::duration::zero()) {}

std::optional<PacingClock::Clock::time_point> PacingClock::charge(Clock::time_point now) {
  if (perByte_ == Clock::duration::zero()) return std::nullopt;
  emulated_ = std::max(emulated_, now) + perByte_;
  if (emulated_ - now > kFrame) return emulated_;
  return std::nullopt;
}
