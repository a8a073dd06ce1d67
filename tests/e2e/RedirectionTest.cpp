#include <fstream>
#include <regex>
#include <string>

#include "tests/support/GoldenScreen.h"
#include "tests/support/PtyScreen.h"

namespace zarn {

namespace {

void WriteFile(const PtyScreen& pty, const std::string& name, const std::string& bytes) {
  std::ofstream(pty.dir() / name, std::ios::binary) << bytes;
}

TEST(Redirection, WithStandardOutputToAFileTheDrawingsStillReachTheTerminal) {
  PtyScreen pty;
  Launch launch;
  launch.stdoutFile = "out";
  pty.start(launch);
  ASSERT_TRUE(WaitForKeyBanner(pty, 17));
  EXPECT_TRUE(ScreenMatches(Golden("title"), pty.image()));

  pty.type(" ");
  auto written = [&](std::string_view text) {
    return pty.waitFor([&] { return pty.fileContents("out").find(text) != std::string::npos; },
                       "\"" + std::string(text) + "\" in the redirected output");
  };
  ASSERT_TRUE(written("handle: "));
  pty.type("moth\r");
  ASSERT_TRUE(written("ac: "));
  pty.type("\x03");
  const ExitResult result = pty.waitExit();
  EXPECT_EQ(result.code, 130) << result.describe() << " (and no pause without the console)";

  const std::string out = pty.fileContents("out");
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "console bytes in the redirected output";
  EXPECT_NE(out.find("moth"), std::string::npos) << out;
  EXPECT_NE(out.find("*Break*"), std::string::npos) << out;
  EXPECT_EQ(pty.findRow("*Break*"), std::nullopt) << "standard output is not the screen";
  EXPECT_TRUE(SameTermios(pty.termiosBefore(), pty.termiosNow()));
}

TEST(Redirection, WithoutAnyTerminalARunFedFromAFileWritesTheApplication) {
  PtyScreen pty;
  WriteFile(pty, "in", RedirectedRun());
  Launch launch;
  launch.noTerminal = true;
  launch.stdinFile = "in";
  launch.stdoutFile = "out";
  pty.start(launch);
  const ExitResult result = pty.waitExit();
  EXPECT_EQ(result.code, 0) << result.describe();
  EXPECT_EQ(pty.fileContents("MO-ZARN.APP"), ExampleApplication());
  const std::string out = pty.fileContents("out");
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "console bytes on standard output";
  EXPECT_NE(out.find("handle: "), std::string::npos) << out;
  EXPECT_NE(out.find("why are you applying to zarn?  (you have 3 lines)"), std::string::npos);
}

// Standard input from a file that ends somewhere in the run, with the terminal as the display.
struct InputEnd {
  const char* name;
  std::string input;
  int status;
  const char* report;  // the message of the error report, or none
};

std::string UpToTheSecondKeyWait() {
  const std::string run = RedirectedRun();
  return run.substr(0, run.size() - 2);
}

const InputEnd kInputEnds[] = {
    {"DuringTheFirstKeyWait", "", 0, nullptr},
    {"DuringTheSecondKeyWait", UpToTheSecondKeyWait(), 0, nullptr},
    {"DuringAnAnswer", "kmoth", 1, "Input past end of file"},
};

void PrintTo(const InputEnd& c, std::ostream* os) {
  *os << c.name;
}

class InputEnds : public ::testing::TestWithParam<InputEnd> {};

TEST_P(InputEnds, EndsTheRunQuietlyInAKeyWaitAndWithTheReportInAnAnswer) {
  const InputEnd& c = GetParam();
  PtyScreen pty;
  WriteFile(pty, "in", c.input);
  Launch launch;
  launch.stdinFile = "in";
  pty.start(launch);
  const ExitResult result = pty.waitExit();
  EXPECT_EQ(result.code, c.status) << result.describe();

  EXPECT_EQ(pty.findRow("Hit any key"), std::nullopt) << "no pause when input is redirected";
  const auto report = pty.findRow(" in module ZAZOVAZ  at address ");
  if (c.report == nullptr) {
    EXPECT_EQ(report, std::nullopt);
  } else {
    ASSERT_NE(report, std::nullopt);
    EXPECT_TRUE(std::regex_match(
        pty.row(*report), std::regex(std::string(c.report) +
                                     " in module ZAZOVAZ  at address [0-9A-F]{4}:[0-9A-F]{4}")))
        << pty.row(*report);
  }
  EXPECT_FALSE(pty.fileExists("MO-ZARN.APP"));
  EXPECT_TRUE(SameTermios(pty.termiosBefore(), pty.termiosNow()));
}

INSTANTIATE_TEST_SUITE_P(Input, InputEnds, ::testing::ValuesIn(kInputEnds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace zarn
