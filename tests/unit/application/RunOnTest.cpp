#include "application/Run.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <vector>

#include "tests/support/ExampleRun.h"
#include "tests/support/MemoryHost.h"
#include "tests/support/ScriptedKeys.h"

namespace zarn {

namespace {

// The example applicant's keys; when they run out, what a caller's host does then: the caller
// has left (SessionLost), or memory has run out at every key wanted from then on.
class CallerKeys final : public KeySource {
 public:
  enum class Then { Leaves, OutOfMemory };
  CallerKeys(std::string_view bytes, Then then) : then_(then) { keys_.addBytes(bytes, false); }
  bool fetch(std::vector<Key>& out, bool block) override {
    if (keys_.remaining() > 0) return keys_.fetch(out, block);
    if (then_ == Then::OutOfMemory) throw std::bad_alloc();
    throw SessionLost{SessionLost::Reason::Carrier};
  }

 private:
  ScriptedKeys keys_;
  Then then_;
};

// A spool on a full medium: it takes nothing.
class FullSpool final : public ApplicationSpool {
 public:
  FsResult begin() override { return {}; }
  FsResult write(std::string_view) override { return {FsCondition::MediumFull}; }
  FsResult commit(const std::string&) override { return {}; }
  void abandon() override {}
};

// How a run ends when something goes wrong under it, and what the session hears of the error
// when it is reported: the caller's session may end after the report, before its exit pause is
// over, and the error must still be known.
TEST(RunOn, AnErrorIsHeardOfWhenReportedWhateverEndsTheSessionAfterIt) {
  using Then = CallerKeys::Then;
  using Reason = SessionEnd::Reason;
  const struct {
    const char* what;
    std::string keys;
    Then then;
    int status;
    Reason reason;
    ErrorNumber error;
    std::optional<ErrorNumber> heard;
  } cases[] = {
      // The file cannot be written; the caller leaves at the exit pause.
      {"a full spool, then the caller leaves",
       RedirectedRun().substr(0, RedirectedRun().size() - 1), Then::Leaves, kCallerGone,
       Reason::Carrier, ErrorNumber{}, ErrorNumber::DiskFull},
      // Memory runs out at the first key wait, and again in the exit pause.
      {"memory runs out, also while the run ends", "", Then::OutOfMemory, 1, Reason::RunTimeError,
       ErrorNumber::OutOfMemory, ErrorNumber::OutOfMemory},
      {"the caller leaves at a key wait", "", Then::Leaves, kCallerGone, Reason::Carrier,
       ErrorNumber{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryHost host;
    CallerKeys keys(c.keys, c.then);
    FullSpool spool;
    std::vector<ErrorNumber> heard;
    Outcome outcome;
    ASSERT_NO_THROW(outcome = RunOn(host, keys, {true, true}, &spool,
                                    [&heard](ErrorNumber e) { heard.push_back(e); }));
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.end.reason, c.reason);
    if (c.reason == Reason::RunTimeError) {
      EXPECT_EQ(outcome.end.error, c.error);
    }
    EXPECT_EQ(heard, c.heard ? std::vector{*c.heard} : std::vector<ErrorNumber>{});
  }
}

}  // namespace

}  // namespace zarn
