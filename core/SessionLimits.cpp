#include "core/SessionLimits.h"

#include <algorithm>
#include <climits>

namespace zarn {

namespace {

using Clock = SessionLimits::Clock;

Clock::duration IdleWarning(Clock::duration limit) {
  return std::min(SessionLimits::kWarning, limit / 2);
}

}  // namespace

SessionLimits::SessionLimits(std::optional<Clock::duration> idleLimit,
                             std::optional<Clock::time_point> deadline, Clock::time_point start)
    : idleLimit_(idleLimit), deadline_(deadline), lastKey_(start) {}

void SessionLimits::keyAt(Clock::time_point now) {
  lastKey_ = now;
  idleWarned_ = false;
}

SessionLimits::Due SessionLimits::check(Clock::time_point now) {
  Due due;
  if (deadline_ && now >= *deadline_) {
    due.end = SessionLost::Reason::TimeUp;
  } else if (idleLimit_ && now >= lastKey_ + *idleLimit_) {
    due.end = SessionLost::Reason::Idle;
  }
  if (due.end) return due;
  if (deadline_ && !deadlineWarned_ && now >= *deadline_ - kWarning) {
    deadlineWarned_ = true;
    due.bell = true;
  }
  if (idleLimit_ && !idleWarned_ && now >= lastKey_ + *idleLimit_ - IdleWarning(*idleLimit_)) {
    idleWarned_ = true;
    due.bell = true;
  }
  return due;
}

std::optional<Clock::time_point> SessionLimits::nextDue() const {
  std::optional<Clock::time_point> next;
  const auto consider = [&next](Clock::time_point t) {
    if (!next || t < *next) next = t;
  };
  if (deadline_) consider(deadlineWarned_ ? *deadline_ : *deadline_ - kWarning);
  if (idleLimit_) {
    const Clock::time_point end = lastKey_ + *idleLimit_;
    consider(idleWarned_ ? end : end - IdleWarning(*idleLimit_));
  }
  return next;
}

int MillisecondsUntil(Clock::time_point now, Clock::time_point until) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

}  // namespace zarn
