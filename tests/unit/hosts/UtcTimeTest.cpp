#include "hosts/UtcTime.h"

#include <gtest/gtest.h>

namespace zarn {

namespace {

TEST(UtcTime, BothFormsOfOneMoment) {
  const struct {
    long long seconds;  // since the epoch
    const char* iso;
    const char* compact;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z", "19700101T000000Z"},
      {946684799, "1999-12-31T23:59:59Z", "19991231T235959Z"},
      {951868800, "2000-03-01T00:00:00Z", "20000301T000000Z"},  // after a century's leap day
      {1709251199, "2024-02-29T23:59:59Z", "20240229T235959Z"},
      {1798090212, "2026-12-24T05:30:12Z", "20261224T053012Z"},
  };
  for (const auto& c : cases) {
    const UtcSeconds t{std::chrono::seconds(c.seconds)};
    EXPECT_EQ(IsoUtcText(t), c.iso) << c.seconds;
    EXPECT_EQ(CompactUtcText(t), c.compact) << c.seconds;
  }
}

}  // namespace

}  // namespace zarn
