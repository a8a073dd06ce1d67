#include "services/Ending.h"

#include <gtest/gtest.h>

#include <regex>

#include "services/RunTimeError.h"
#include "tests/support/ErrorNumbers.h"
#include "tests/support/MemoryHost.h"

namespace zarn {

namespace {

std::exception_ptr stopOf(auto&& raise) {
  try {
    raise();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

constexpr StandardStreams kRedirectedOutput{true, false};
constexpr StandardStreams kConsole{true, true};

TEST(ErrorReport, ExactBytesOnRedirectedOutput) {
  MemoryMachine mm(kRedirectedOutput);
  mm.machine.statement = {"Flow.cpp", 42};
  const int status =
      FinishRun(mm.machine, stopOf([] { RaiseRunTimeError(ErrorNumber::BadFileName); }));
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(std::regex_match(
      mm.host.standardOutput,
      std::regex("\r\nBad file name in module ZAZOVAZ  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << mm.host.standardOutput;
  // No pause when standard output is not the console: no key was awaited.
  EXPECT_EQ(mm.host.standardOutput.find("Hit any key"), std::string::npos);
}

TEST(ErrorReport, LocationTellsStatementsApart) {
  auto report = [](const char* file, unsigned line) {
    MemoryMachine mm(kRedirectedOutput);
    mm.machine.statement = {file, line};
    FinishRun(mm.machine, stopOf([] { RaiseRunTimeError(ErrorNumber::DiskFull); }));
    return mm.host.standardOutput;
  };
  EXPECT_NE(report("Flow.cpp", 30), report("Flow.cpp", 31));
  EXPECT_NE(report("Flow.cpp", 30), report("ApplicationFile.cpp", 30));
  // Where the program was built does not change the address.
  EXPECT_EQ(report("Flow.cpp", 30), report("/home/build/application/Flow.cpp", 30));
}

TEST(ErrorReport, UnknownNumberIsUnprintableError) {
  EXPECT_EQ(ErrorMessage(static_cast<ErrorNumber>(254)), "Unprintable error");
  EXPECT_EQ(ErrorMessage(ErrorNumber::PathFileAccessError), "Path/File access error");
}

TEST(ExitPause, AtTheConsoleShowsTheTextAndDiscardsKeysTypedBefore) {
  MemoryMachine mm(kConsole);
  mm.keys.add({Key::character('a')}, /*typedAhead=*/true);  // typed before the pause
  mm.keys.add({Key::character('b'), Key::character('c')}, /*typedAhead=*/false);
  mm.machine.screenWriter.locate(10, 1);
  mm.machine.screen.setCursor({10, 1});
  const int status =
      FinishRun(mm.machine, stopOf([] { RaiseRunTimeError(ErrorNumber::BadFileName); }));
  EXPECT_EQ(status, 1);
  // 'a' was discarded and 'b' ended the pause; 'c' is still waiting.
  EXPECT_EQ(mm.keys.remaining(), 1u);
  EXPECT_EQ(mm.row(11).substr(0, 13), "Bad file name");
  EXPECT_EQ(mm.row(12), std::string(80, ' '));
  EXPECT_EQ(mm.row(13).substr(0, 31), "Hit any key to return to system");
  // The cursor ends where the direct output's cursor went with the four line breaks.
  EXPECT_EQ(mm.machine.screen.cursor(), (Position{14, 1}));
  EXPECT_TRUE(mm.machine.screen.cursorVisible());
}

TEST(BreakStop, WritesBreakAfterTheTextThenPauses) {
  MemoryMachine mm(kConsole);
  mm.keys.add({Key::character('x')}, /*typedAhead=*/false);
  mm.machine.screenWriter.locate(17, 1);
  mm.machine.screenWriter.writeText("handle: moth");
  const auto stop = stopOf([&] { BreakStop(mm.machine); });
  EXPECT_EQ(FinishRun(mm.machine, stop), 130);
  EXPECT_EQ(mm.row(17).substr(0, 19), "handle: moth*Break*");
  EXPECT_EQ(mm.row(18).substr(0, 31), "Hit any key to return to system");
  EXPECT_EQ(mm.keys.remaining(), 0u);
}

TEST(EndProgram, EndsQuietlyWithStatusZero) {
  MemoryMachine mm(kConsole);
  EXPECT_EQ(FinishRun(mm.machine, stopOf([] { EndProgram(); })), 0);
  EXPECT_EQ(mm.row(1), std::string(80, ' '));
  EXPECT_EQ(mm.machine.screen.cursor(), (Position{1, 1}));
}

}  // namespace

}  // namespace zarn
