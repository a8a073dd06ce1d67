#pragma once
#include <chrono>
#include <optional>

#include "core/Host.h"

namespace zarn {

// The limits on a caller's session, on a clock the host reads: an idle limit (no key at all
// for this long) and a deadline (the minutes the board gave the caller). Each ends the session
// when it runs out, after the bell a minute before (halfway for an idle limit of two minutes or
// less, so that a short limit does not ring at every key). The host asks at each wake-up what
// is due, and sleeps until the next time something will be.
class SessionLimits {
 public:
  using Clock = std::chrono::steady_clock;
  // The bell's lead on a limit.
  static constexpr Clock::duration kWarning = std::chrono::minutes(1);

  // What is due at a time: the bell (each warning once), or the end and its reason.
  struct Due {
    bool bell = false;
    std::optional<SessionLost::Reason> end;
  };

  // The idle clock starts at `start`.
  SessionLimits(std::optional<Clock::duration> idleLimit, std::optional<Clock::time_point> deadline,
                Clock::time_point start);

  // A key came at `now`: the idle clock starts again, and may warn again.
  [[gnu::hot]] void keyAt(Clock::time_point now);
  // What the limits ask for at `now`. The end goes before the bell; the deadline's end before
  // the idle limit's.
  [[gnu::hot]] Due check(Clock::time_point now);
  // Whether there are limits at all, so that every wait looks at the clock.
  bool any() const { return idleLimit_.has_value() || deadline_.has_value(); }
  // When check() next has something to say; none without limits.
  [[gnu::hot]] std::optional<Clock::time_point> nextDue() const;

 private:
  std::optional<Clock::duration> idleLimit_;
  std::optional<Clock::time_point> deadline_;
  Clock::time_point lastKey_;
  bool idleWarned_ = false;
  bool deadlineWarned_ = false;
};

// A wait's timeout in whole milliseconds from `now` to `until`, rounded up so that it never
// wakes early; 0 once `until` has passed, and at most INT_MAX.
int MillisecondsUntil(SessionLimits::Clock::time_point now, SessionLimits::Clock::time_point until);

}  // namespace zarn
