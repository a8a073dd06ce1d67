#include "application/Flow.h"

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <ostream>
#include <string>

#include "services/Ending.h"
#include "tests/support/ExampleRun.h"
#include "tests/support/GoldenScreen.h"
#include "tests/support/MemoryHost.h"
#include "tests/support/ScratchDirectory.h"

namespace {

// The example run on the in-memory machine, its keys cut short so that it stops at a stage:
// at a key wait the keyboard's input ends there (which ends the run without touching the
// screen), or the run ends by itself and its ending is run as the program runs it.
struct Stage {
  const char* golden;
  std::string keys;
  bool writesTheFile;
  std::optional<int> exitStatus;  // none: the run stops waiting for a key
};

std::string Without(std::string keys, std::size_t last) {
  keys.resize(keys.size() - last);
  return keys;
}

Answers NoFileName() {
  Answers a;
  a.abbreviation = "m.";
  return a;
}

void PrintTo(const Stage& s, std::ostream* os) {
  *os << s.golden;
}

const Stage kStages[] = {
    {"title", "", false, {}},
    {"questionnaire", Without(RedirectedRun(), 2), false, {}},
    {"closing", Without(RedirectedRun(), 1), true, {}},
    {"signoff", RedirectedRun(), true, 0},
    // The name is refused before any file is opened; the last key ends the exit pause.
    {"error", RedirectedRun(NoFileName()), false, 1},
};

class FlowStage : public ::testing::TestWithParam<Stage> {};

TEST_P(FlowStage, ShowsItsGoldenScreen) {
  const Stage& stage = GetParam();
  ScratchDirectory scratch("zarn-flow");
  MemoryMachine mm({}, stage.writesTheFile ? PosixFileSystem() : NoFileSystem());
  mm.keys.addBytes(stage.keys, /*typedAhead=*/false);
  std::exception_ptr stop;
  try {
    RunProgramFlow(mm.machine);
  } catch (...) {
    stop = std::current_exception();
  }
  if (stage.exitStatus) {
    EXPECT_EQ(FinishRun(mm.machine, stop), *stage.exitStatus);
  } else {
    EXPECT_THROW(std::rethrow_exception(stop), ProgramEnd) << "the run ends at the key wait";
  }
  EXPECT_EQ(mm.keys.remaining(), 0u);
  EXPECT_TRUE(ScreenMatches(Golden(stage.golden), mm.machine.screen));
  if (stage.writesTheFile) {
    EXPECT_EQ(FileBytes("MO-ZARN.APP"), ExampleApplication());
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, FlowStage, ::testing::ValuesIn(kStages),
                         [](const auto& info) { return std::string(info.param.golden); });

}  // namespace
