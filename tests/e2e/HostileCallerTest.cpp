// A stranger on the telnet service, started the inetd way: the connection is the program's
// standard input, output and error. What the program itself has to say never reaches the
// caller, no command of the sysop's keeps the caller waiting, and no session outlasts its
// maximum.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/DoorChecks.h"
#include "tests/support/PtyScreen.h"

namespace zarn {

namespace {

namespace fs = std::filesystem;

// What door mode's exit statuses are for a door that cannot start and a caller who is gone.
constexpr int kBadStart = 2;
constexpr int kCallerGone = 3;

// A telnet caller on all three standard descriptors, as inetd hands one over.
const CallerConnection kInetdCaller{.telnet = true, .errorsToo = true};

struct StartCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> logged;  // the log's lines after the run
};

void PrintTo(const StartCase& c, std::ostream* os) {
  *os << c.name;
}

const StartCase kStarts[] = {
    {"SpoolNotThere",
     {"--telnet", "--spool", "nowhere", "--log", "door.log"},
     {"spool directory nowhere: No such file or directory"}},
    {"BadOption", {"--telnet", "--log", "door.log", "--no-such-option"}, {}},
};

class InetdStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(InetdStart, ThatFailsPutsNothingOnTheConnection) {
  const StartCase& c = GetParam();
  PtyScreen pty;
  Launch launch;
  launch.args = c.args;
  launch.caller = kInetdCaller;
  pty.start(launch);
  const ExitResult result = pty.waitExit();
  EXPECT_EQ(result.code, kBadStart) << result.describe();
  EXPECT_EQ(pty.raw(), "") << "nothing on the connection";
  EXPECT_EQ(LogLines(pty.dir() / "door.log"), c.logged);
}

INSTANTIATE_TEST_SUITE_P(HostileCaller, InetdStart, ::testing::ValuesIn(kStarts),
                         [](const auto& info) { return std::string(info.param.name); });

// A telnet service's session for one caller, its spool and log in the test's directory.
struct Service {
  PtyScreen pty;
  fs::path spool = pty.dir() / "spool";

  void start(const std::vector<std::string>& extra) {
    fs::create_directory(spool);
    Launch launch;
    launch.args = {"--baud", "0", "--telnet", "--spool", spool.string(), "--log", "door.log"};
    launch.args.insert(launch.args.end(), extra.begin(), extra.end());
    launch.caller = kInetdCaller;
    launch.boldIsBright = true;
    pty.start(launch);
  }
  std::vector<std::string> log() const { return LogLines(pty.dir() / "door.log"); }
};

// Filed and logged first: a caller (or a board, or a test) who sees the connection close finds
// the application under its final name and the session's end in the log, while the command
// still runs.
TEST(HostileCaller, IsLetGoBeforeTheSysopsCommandRuns) {
  Service service;
  // The command waits (ten seconds at most) until the test has seen the connection closed.
  const fs::path release = service.pty.dir() / "release";
  const fs::path script = service.pty.dir() / "posted";
  std::ofstream(script) << "#!/bin/sh\n"
                        << "i=0\n"
                        << "while [ ! -e '" << release.string() << "' ] && [ $i -lt 200 ]; do\n"
                        << "  sleep 0.05; i=$((i + 1))\n"
                        << "done\n"
                        << "[ -e '" << release.string() << "' ]\n";
  fs::permissions(script, fs::perms(0755));
  service.start({"--on-application", script.string()});
  ASSERT_TRUE(AnswerToTheEnd(service.pty));

  EXPECT_TRUE(service.pty.waitConnectionClosed()) << "the caller is held by the command";
  const std::vector<std::string> names = ExpectApplications(service.spool, kNetworkCaller);
  ASSERT_EQ(names.size(), 1u);
  const std::vector<std::string> atTheClose = service.log();
  ASSERT_FALSE(atTheClose.empty());
  EXPECT_EQ(atTheClose.back(), "node 0: end, completed, application " + names.front());
  std::ofstream{release};
  const ExitResult result = service.pty.waitExit();
  EXPECT_EQ(result.code, 0) << result.describe();
  const std::vector<std::string> log = service.log();
  const std::string ran = "node 0: command " + script.string() + " exited with status 0";
  EXPECT_NE(std::find(log.begin(), log.end(), ran), log.end()) << "the command ran to its end";
}

TEST(HostileCaller, WhoNeverLeavesIsEndedAtTheSessionsMaximum) {
  Service service;
  service.start({"--idle", "0", "--max-minutes", "0.05"});  // 3 seconds, no idle limit
  ASSERT_TRUE(WaitForKeyBanner(service.pty, 17));

  const ExitResult result = service.pty.waitExit();
  ASSERT_TRUE(result.ended) << "the session outlasted its maximum";
  EXPECT_EQ(result.code, kCallerGone) << result.describe();
  EXPECT_EQ(Listing(service.spool), std::vector<std::string>{});
  EXPECT_EQ(service.log().back(), "node 0: end, time limit, no application");
}

}  // namespace

}  // namespace zarn
