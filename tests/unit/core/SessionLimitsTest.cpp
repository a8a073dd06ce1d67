#include "core/SessionLimits.h"

#include <chrono>
#include <climits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace zarn {

namespace {

using namespace std::chrono_literals;
using Clock = SessionLimits::Clock;
using Reason = SessionLost::Reason;

// One step on a simulated clock, in time since the start: a key, or a look at what is due. After
// each step that does not end the session, when the limits are next due (none: never).
struct Step {
  Clock::duration at;
  bool key = false;
  bool bell = false;
  std::optional<Reason> end = {};
  std::optional<Clock::duration> next = {};
};

struct LimitsCase {
  const char* name;
  std::optional<Clock::duration> idle;
  std::optional<Clock::duration> deadline;  // from the start
  std::vector<Step> steps;
};

const LimitsCase kCases[] = {
    {"NoLimitsNeverWakeNorEnd", {}, {}, {{.at = 24h}, {.at = 25h, .key = true}}},
    {"ALongIdleLimitRingsAMinuteBeforeOnceThenEnds",
     10min,
     {},
     {{.at = 9min - 1ms, .next = 9min},
      {.at = 9min, .bell = true, .next = 10min},
      {.at = 9min + 30s, .next = 10min},
      {.at = 10min - 1ms, .next = 10min},
      {.at = 10min, .end = Reason::Idle}}},
    {"AShortIdleLimitRingsHalfwayAndAKeyStartsItAgain",
     1s,
     {},
     {{.at = 500ms, .bell = true, .next = 1s},
      {.at = 700ms, .key = true, .next = 1200ms},
      {.at = 1s, .next = 1200ms},
      {.at = 1200ms, .bell = true, .next = 1700ms},
      {.at = 1700ms, .end = Reason::Idle}}},
    {"AKeyBeforeTheBellPutsItOff",
     2min,
     {},
     {{.at = 59s, .key = true, .next = 119s},
      {.at = 60s, .next = 119s},
      {.at = 119s, .bell = true, .next = 179s}}},
    {"TheDeadlineRingsAMinuteBeforeWhateverIsTyped",
     {},
     5min,
     {{.at = 3min, .key = true, .next = 4min},
      {.at = 4min, .bell = true, .next = 5min},
      {.at = 4min + 1s, .key = true, .next = 5min},
      {.at = 4min + 2s, .next = 5min},
      {.at = 5min, .end = Reason::TimeUp}}},
    {"ADeadlineAlreadyPastEndsWithoutTheBell", {}, -1s, {{.at = 0s, .end = Reason::TimeUp}}},
    {"ADeadlineWithinAMinuteRingsAtOnce",
     {},
     30s,
     {{.at = 0s, .bell = true, .next = 30s}, {.at = 30s, .end = Reason::TimeUp}}},
    {"TheEarlierLimitWakesFirstAndTwoWarningsAreOneBell",
     2min,
     2min,
     {{.at = 0s, .next = 60s},
      {.at = 60s, .bell = true, .next = 2min},
      {.at = 90s, .key = true, .next = 2min},
      {.at = 2min, .end = Reason::TimeUp}}},
    {"TheDeadlineEndsBeforeTheIdleLimitRunningOutWithIt",
     10min,
     10min,
     {{.at = 10min, .end = Reason::TimeUp}}},
    {"TheIdleLimitEndsBeforeTheDeadline",
     1min,
     10min,
     {{.at = 30s, .bell = true, .next = 60s}, {.at = 60s, .end = Reason::Idle}}},
};

class SessionLimitsTable : public ::testing::TestWithParam<LimitsCase> {};

TEST_P(SessionLimitsTable, RingsEndsAndWakesWhenDue) {
  const LimitsCase& c = GetParam();
  const Clock::time_point start{1h};
  std::optional<Clock::time_point> deadline;
  if (c.deadline) deadline = start + *c.deadline;
  SessionLimits limits(c.idle, deadline, start);
  for (const Step& step : c.steps) {
    SCOPED_TRACE(::testing::Message() << "at " << step.at.count() << " ticks");
    const Clock::time_point now = start + step.at;
    if (step.key) {
      limits.keyAt(now);
    } else {
      const SessionLimits::Due due = limits.check(now);
      EXPECT_EQ(due.bell, step.bell);
      EXPECT_EQ(due.end, step.end);
    }
    if (step.end) continue;
    std::optional<Clock::time_point> next;
    if (step.next) next = start + *step.next;
    EXPECT_EQ(limits.nextDue(), next);
  }
}

INSTANTIATE_TEST_SUITE_P(SessionLimits, SessionLimitsTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A wait ends no earlier than asked, and not at all before a time already past.
TEST(SessionLimits, AWaitInMillisecondsIsRoundedUpAndNeverNegative) {
  const Clock::time_point now{1h};
  const struct {
    Clock::duration until;
    int ms;
  } cases[] = {{0ns, 0}, {-5s, 0}, {1ns, 1}, {5ms, 5}, {5ms + 1ns, 6}, {24 * 365 * 100h, INT_MAX}};
  for (const auto& c : cases)
    EXPECT_EQ(MillisecondsUntil(now, now + c.until), c.ms) << c.until.count() << " ticks";
}

}  // namespace

}  // namespace zarn
